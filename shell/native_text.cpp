// UTF-8 to the platform's path and text forms.
#include "shell/native_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelmora::shell {

#ifdef _WIN32

// The first call only measures and the second fills the string. The length is passed explicitly,
// so the view needs no terminator and none is counted. Empty text returns early because the call
// treats a length of zero as an error.
std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

// Measures and fills like widen. The last two arguments must be null for CP_UTF8, or the call
// fails.
std::string narrow(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::string systemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer through this argument,
  // hence the cast. IGNORE_INSERTS leaves placeholders such as %1 as text, since no arguments are
  // supplied for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length == 0 ? "error " + std::to_string(code) : narrow({buffer, length});
  // Freed only after narrow has copied the text; after a failed call the pointer is still null,
  // which LocalFree accepts.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  return {widen(text)};
}

std::string utf8FromPath(const std::filesystem::path& path) {
  return narrow(path.native());
}

#else

std::filesystem::path pathFromUtf8(std::string_view text) {
  return {std::string(text)};
}

std::string utf8FromPath(const std::filesystem::path& path) {
  return path.native();
}

#endif

}  // namespace pelmora::shell
