// The one crossing between the program's UTF-8 text and the platform's own forms: file paths
// everywhere, and UTF-16 for the wide calls of Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora::shell {

// A path from UTF-8 text, and back. On Windows the path is UTF-16 whatever the code page, and a
// bad sequence on either side crosses as U+FFFD; elsewhere the bytes pass unchanged.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);

#ifdef _WIN32
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
// The system's description of a Windows error code, in UTF-8, without the trailing line break.
std::string systemErrorText(unsigned long code);
#endif

}  // namespace pelmora::shell
