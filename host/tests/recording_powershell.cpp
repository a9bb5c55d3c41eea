// A stand-in for powershell.exe in the print tests: records its arguments (each as UTF-8, each
// followed by a NUL) in $PELMORA_RECORD.args and its standard input in $PELMORA_RECORD.stdin,
// then exits with the code in $PELMORA_EXIT (decimal or 0x hexadecimal; 0 when unset).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "shell/native_text.h"

namespace {

std::wstring environmentValue(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring record = environmentValue(L"PELMORA_RECORD");
  if (record.empty()) {
    return 99;
  }
  std::string args;
  for (int i = 1; i < argc; ++i) {
    args += pelmora::shell::narrow(argv[i]);
    args.push_back('\0');
  }
  std::FILE* out = _wfopen((record + L".args").c_str(), L"wb");
  std::fwrite(args.data(), 1, args.size(), out);
  std::fclose(out);

  out = _wfopen((record + L".stdin").c_str(), L"wb");
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    std::fwrite(buffer, 1, read, out);
  }
  std::fclose(out);
  return static_cast<int>(std::wcstoul(environmentValue(L"PELMORA_EXIT").c_str(), nullptr, 0));
}
