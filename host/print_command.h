// The pure parts of print_thermal: reading its arguments, the printing program's command line
// (lp on Linux, PowerShell's Out-Printer on Windows) and the texts of its failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::host {

inline constexpr std::string_view kPrintCommand = "print_thermal";

struct PrintRequest {
  std::string text;
  std::string printer;  // empty when missing or null
};

// The "invalid args ..." texts for a missing key, a wrong type or a raw-bytes payload; `text`
// is read first, so its rejection wins.
Result<PrintRequest> readPrintRequest(const shell::Payload& payload);

struct PrintProgram {
  std::string program;  // the name in the failure texts, found on the search path
  std::vector<std::string> arguments;
};

// Fails with "Printer name is required on Windows" for an empty name (nothing is trimmed).
Result<PrintProgram> printProgramFor(std::string_view printer);

// A single-quoted PowerShell literal: every quote PowerShell recognises as single (the apostrophe
// and U+2018..U+201B) is doubled, so no name can end the literal.
std::string powershellLiteral(std::string_view text);
std::string outPrinterScript(std::string_view printer);

// "exit code: N", or "exit code: 0x" and eight lower-case hex digits when the high bit is set.
std::string exitStatusText(std::uint32_t code);

}  // namespace pelmora::host
