// Argument reading and command-line building for print_thermal.
#include "host/print_command.h"

#include <array>
#include <cstdio>

namespace pelmora::host {
namespace {

using shell::Json;

// Gives every argument rejection the same frame, naming the key and the command, so callers supply
// only the reason.
std::string invalidArgs(std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(kPrintCommand) +
         "`: " + std::string(message);
}

// Signed and unsigned integers share one word, because the JSON parser stores 5 as unsigned and -5
// as signed.
std::string_view typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

// For {"text": 5} the reason reads "invalid type: integer, expected a string".
std::string wrongType(std::string_view key, const Json& value) {
  return invalidArgs(key, "invalid type: " + std::string(typeName(value)) + ", expected a string");
}

}  // namespace

Result<PrintRequest> readPrintRequest(const shell::Payload& payload) {
  if (!payload.isJson()) {
    return Failure{invalidArgs("text",
                               "command print_thermal expected a value for key text "
                               "but the IPC call used a bytes payload")};
  }
  const Json& args = payload.json();
  // The contains test guards the at() below, which throws on a missing key.
  if (!args.is_object() || !args.contains("text")) {
    return Failure{invalidArgs("text", "command print_thermal missing required key text")};
  }
  const Json& text = args.at("text");
  if (!text.is_string()) {
    return Failure{wrongType("text", text)};
  }
  PrintRequest request{text.get<std::string>(), {}};
  // A missing key and an explicit null both leave the name empty, which printProgramFor then
  // rejects.
  if (args.contains("printer")) {
    const Json& printer = args.at("printer");
    if (printer.is_string()) {
      request.printer = printer.get<std::string>();
      // The printing program takes the name as a C string, which would end at the NUL and
      // send the job to another printer.
      if (request.printer.find('\0') != std::string::npos) {
        return Failure{invalidArgs("printer", "the text holds a NUL character")};
      }
    } else if (!printer.is_null()) {
      return Failure{wrongType("printer", printer)};
    }
  }
  return request;
}

std::string powershellLiteral(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kSingleQuotes = {
      "'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
  std::string out = "'";
  // The step depends on the match: a quote moves i by its one or three bytes, anything else by one
  // byte. O'Brien comes out as 'O''Brien'.
  for (std::size_t i = 0; i < text.size();) {
    bool doubled = false;
    for (std::string_view quote : kSingleQuotes) {
      // Comparing bytes is enough in valid UTF-8: 0xE2 is a lead byte, so a match cannot start
      // inside another character.
      if (text.substr(i).starts_with(quote)) {
        out.append(quote).append(quote);
        i += quote.size();
        doubled = true;
        break;
      }
    }
    if (!doubled) {
      out.push_back(text[i]);
      ++i;
    }
  }
  out.push_back('\'');
  return out;
}

// Only the printer name becomes script text. The text to print arrives on standard input, read
// through $Input, and so needs no quoting.
std::string outPrinterScript(std::string_view printer) {
  return "$Input | Out-Printer -Name " + powershellLiteral(printer);
}

Result<PrintProgram> printProgramFor(std::string_view printer) {
  if (printer.empty()) {
    return Failure{"Printer name is required on Windows"};
  }
#ifdef _WIN32
  // The whole script is one argument; runPrintProgram quotes it again for the command line, on top
  // of the PowerShell quoting.
  return PrintProgram{"powershell", {"-Command", outPrinterScript(printer)}};
#else
  // No shell in between: the name is one argument of its own and is never parsed.
  return PrintProgram{"lp", {"-d", std::string(printer)}};
#endif
}

std::string exitStatusText(std::uint32_t code) {
  // Windows status codes for crashes have the high bit set: 3221225477 becomes 0xc0000005, while 2
  // stays decimal.
  if ((code & 0x80000000U) != 0) {
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08x", code);
    return "exit code: " + std::string(hex.data());
  }
  return "exit code: " + std::to_string(code);
}

}  // namespace pelmora::host
