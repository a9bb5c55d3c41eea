// print_thermal's argument reading, the PowerShell literal and the exit-status texts.
#include "host/print_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::host {
namespace {

using shell::Json;
using shell::Payload;

// Checks the steps of print_thermal that need no process. readPrintRequest turns a payload into
// text and printer or a rejection, printProgramFor turns the printer name into a program with its
// arguments, and powershellLiteral, outPrinterScript and exitStatusText build the script and
// status texts. Most tests walk a table of inputs and expected results. The helper adds the
// wording shared by the rejections, so a row states only the key and the reason.
std::string invalid(const std::string& key, const std::string& message) {
  return "invalid args `" + key + "` for command `print_thermal`: " + message;
}

TEST(PrintArgumentsTest, RejectionTexts) {
  // Shared by the payloads that have no "text" key to read: an object without it, an array that
  // merely contains the word, a bare string and null.
  const std::string missing = invalid("text", "command print_thermal missing required key text");
  struct Case {
    Json args;
    std::string error;
  };
  // A wrong type is named but its value is not repeated, and 5 and 1.5 count as different types.
  // The explicit length 15 (7 + 1 + 7) keeps the part after the NUL, which a plain literal would
  // lose.
  const std::vector<Case> cases = {
      {Json::object(), missing},
      {Json{{"printer", "P"}}, missing},
      {Json::array({"text"}), missing},
      {Json("text"), missing},
      {nullptr, missing},
      {Json{{"text", 5}}, invalid("text", "invalid type: integer, expected a string")},
      {Json{{"text", 1.5}}, invalid("text", "invalid type: floating point, expected a string")},
      {Json{{"text", nullptr}}, invalid("text", "invalid type: null, expected a string")},
      {Json{{"text", {{"data", "x"}}}}, invalid("text", "invalid type: map, expected a string")},
      {Json{{"text", Json::array()}}, invalid("text", "invalid type: sequence, expected a string")},
      // The text's rejection wins over an empty printer.
      {Json{{"text", true}, {"printer", ""}},
       invalid("text", "invalid type: boolean, expected a string")},
      {Json{{"text", "x"}, {"printer", 7}},
       invalid("printer", "invalid type: integer, expected a string")},
      {Json{{"text", "x"}, {"printer", false}},
       invalid("printer", "invalid type: boolean, expected a string")},
      // lp would take the name only up to the NUL and print on "Counter".
      {Json{{"text", "x"}, {"printer", std::string("Counter\0Kitchen", 15)}},
       invalid("printer", "the text holds a NUL character")},
  };
  for (const Case& c : cases) {
    const auto read = readPrintRequest(Payload{c.args, {}});
    ASSERT_FALSE(read.ok()) << c.args;
    EXPECT_EQ(read.error(), c.error) << c.args;
  }
  // A bytes payload has no keys at all, so it gets its own text instead of the missing-key one.
  const auto bytes = readPrintRequest(Payload{shell::Bytes{1, 2, 3}, {}});
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(),
            invalid("text",
                    "command print_thermal expected a value for key text but the IPC call "
                    "used a bytes payload"));
}

TEST(PrintArgumentsTest, PrinterMissingOrNullIsTheEmptyNameAndOtherKeysAreIgnored) {
  for (const Json& args : {Json{{"text", "a"}}, Json{{"text", "a"}, {"printer", nullptr}},
                           Json{{"text", "a"}, {"printer", ""}, {"copies", 3}}}) {
    const auto read = readPrintRequest(Payload{args, {}});
    ASSERT_TRUE(read.ok()) << args;
    EXPECT_EQ(read->text, "a");
    EXPECT_EQ(read->printer, "");
    // Reading accepts a missing printer as an empty name; the refusal comes one step later, from
    // printProgramFor. The message names Windows, yet this test expects it on Linux too.
    EXPECT_EQ(printProgramFor(read->printer).error(), "Printer name is required on Windows");
  }
  // A single space is a name like any other: it is neither trimmed nor refused.
  const auto spaced = readPrintRequest(Payload{Json{{"text", ""}, {"printer", " "}}, {}});
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->printer, " ");
  EXPECT_TRUE(printProgramFor(spaced->printer).ok());
}

TEST(PrintProgramTest, LinuxPassesTheNameAsOneArgumentOfLp) {
#ifndef _WIN32
  // Quotes, the semicolon and the substitution stay unescaped because the name is a separate
  // element of the argument list, not part of a shell line.
  const auto program = printProgramFor("Counter \"A\"; $(rm -rf ~)");
  ASSERT_TRUE(program.ok());
  EXPECT_EQ(program->program, "lp");
  EXPECT_EQ(program->arguments, (std::vector<std::string>{"-d", "Counter \"A\"; $(rm -rf ~)"}));
#endif
}

TEST(PowerShellLiteralTest, EverySingleQuoteKindIsDoubled) {
  struct Case {
    std::string name;
    std::string literal;
  };
  // PowerShell also takes U+2018 to U+201B as single quotes, so each is doubled with itself: Bob's
  // becomes 'Bob''s'. Double quotes, $( ) and line breaks mean nothing inside single quotes and
  // pass unchanged. The literal is split before "double" because its d would otherwise be read as
  // part of the hex escape.
  const std::vector<Case> cases = {
      {"EPSON TM-T82", "'EPSON TM-T82'"},
      {"Bob's", "'Bob''s'"},
      {"\xE2\x80\x98left\xE2\x80\x99", "'\xE2\x80\x98\xE2\x80\x98left\xE2\x80\x99\xE2\x80\x99'"},
      {"\xE2\x80\x9A\xE2\x80\x9B", "'\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
      {"a\"b$(c);d\ne", "'a\"b$(c);d\ne'"},
      {"\xE2\x80\x9C"
       "double"
       "\xE2\x80\x9D",
       "'\xE2\x80\x9C"
       "double"
       "\xE2\x80\x9D'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(powershellLiteral(c.name), c.literal) << c.name;
  }
  EXPECT_EQ(outPrinterScript("it's"), "$Input | Out-Printer -Name 'it''s'");
}

TEST(ExitStatusTextTest, DecimalOrEightHexDigitsWhenTheHighBitIsSet) {
  EXPECT_EQ(exitStatusText(1), "exit code: 1");
  EXPECT_EQ(exitStatusText(255), "exit code: 255");
  // The largest value with the high bit clear is still decimal; one more, 0x80000000, switches to
  // lower-case hexadecimal.
  EXPECT_EQ(exitStatusText(0x7fffffffU), "exit code: 2147483647");
  EXPECT_EQ(exitStatusText(0x80000000U), "exit code: 0x80000000");
  EXPECT_EQ(exitStatusText(0xC0000005U), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace pelmora::host
