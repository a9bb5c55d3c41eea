// The demo server's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmora::demo {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8000;     // 0: any free port
  std::string dbPath;  // empty: a fresh temporary file
  std::string email = "cashier@pelmora.test";
  std::string password = "demo1234";
  bool testControl = false;
  bool plainApi = false;  // only the plain billing API, none of our extensions
  bool help = false;
};

// Nothing and `error` set for an unknown option or a bad value.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
std::string usage();

}  // namespace pelmora::demo
