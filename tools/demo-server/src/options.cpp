// The demo server's command line.
#include "options.h"

#include <charconv>

namespace pelmora::demo {

// Turns the words of the command line into an Options value, or into one error text for the first
// word that cannot be accepted. The parser starts from the struct's defaults and walks the words
// once, so an option given twice keeps its last value. Switches stand alone; the other options
// take the word after them as their value.
std::string usage() {
  return "usage: pelmora-demo-server [--host ADDRESS] [--port N] [--db FILE] [--email EMAIL]\n"
         "                           [--password PASSWORD] [--test-control] [--plain-api]\n"
         "  --port 0 picks a free port; without --db the data lives in a fresh temporary file.\n"
         "  --plain-api plays a billing server with only the plain API: repeated batches make new\n"
         "  orders, bills carry no batch ids, payments settle whatever is open, idempotency keys\n"
         "  are ignored and emptied orders stay open.\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--test-control") {
      options.testControl = true;
      continue;
    }
    if (arg == "--plain-api") {
      options.plainApi = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after the help switch, so a bad word later on the line still ends in an
      // error.
      options.help = true;
      continue;
    }
    if (arg != "--host" && arg != "--port" && arg != "--db" && arg != "--email" &&
        arg != "--password") {
      error = "unknown option " + arg;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    // Moves the index past the value, so the loop does not read it as an option of its own.
    const std::string& value = args[++i];
    if (arg == "--port") {
      int port = -1;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // The end check refuses trailing characters, such as "80x", which from_chars would otherwise
      // read as 80. An empty value fails here too, through ec.
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        error = "--port must be a number from 0 to 65535";
        return std::nullopt;
      }
      options.port = port;
    } else if (value.empty()) {
      error = arg + " must not be empty";
      return std::nullopt;
    } else if (arg == "--host") {
      options.host = value;
    } else if (arg == "--db") {
      options.dbPath = value;
    } else if (arg == "--email") {
      options.email = value;
    } else {
      // The name check above lets five options through and four are handled by now, so this one is
      // --password.
      options.password = value;
    }
  }
  return options;
}

}  // namespace pelmora::demo
