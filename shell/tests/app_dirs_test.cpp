// The per-user folders on Windows: taken from the shell's known folders, whatever the
// environment says, and whole when the profile's name has letters of no ANSI code page.
#include "shell/app_dirs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <string>

#include "shell/native_text.h"

namespace pelmora::shell {
namespace {

namespace fs = std::filesystem;

// Points a known folder of the current user elsewhere for the test's lifetime, where Windows
// keeps it: the user's "User Shell Folders" in the registry.
class RedirectedFolder {
 public:
  RedirectedFolder(const wchar_t* name, const fs::path& to) : name_(name) {
    fs::create_directories(to);
    RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key_, nullptr);
    wchar_t old[MAX_PATH];
    DWORD size = sizeof old;
    if (RegQueryValueExW(key_, name_, nullptr, &type_, reinterpret_cast<LPBYTE>(old), &size) ==
        ERROR_SUCCESS) {
      old_ = std::wstring(old, size / sizeof(wchar_t));
    }
    const std::wstring value = to.native();
    ok_ =
        RegSetValueExW(key_, name_, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RedirectedFolder() {
    if (old_) {
      RegSetValueExW(key_, name_, 0, type_, reinterpret_cast<const BYTE*>(old_->data()),
                     static_cast<DWORD>(old_->size() * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  RedirectedFolder(const RedirectedFolder&) = delete;
  RedirectedFolder& operator=(const RedirectedFolder&) = delete;
  RedirectedFolder(RedirectedFolder&&) = delete;
  RedirectedFolder& operator=(RedirectedFolder&&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kShellFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const wchar_t* name_;
  HKEY key_ = nullptr;
  DWORD type_ = REG_EXPAND_SZ;
  std::optional<std::wstring> old_;
  bool ok_ = false;
};

// Removes a variable from the environment for the test's lifetime.
class WithoutVariable {
 public:
  explicit WithoutVariable(const wchar_t* name) : name_(name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length > 0 && length < 32768) {
      old_ = std::wstring(buffer, length);
    }
    SetEnvironmentVariableW(name, nullptr);
  }
  ~WithoutVariable() {
    if (old_) {
      SetEnvironmentVariableW(name_, old_->c_str());
    }
  }
  WithoutVariable(const WithoutVariable&) = delete;
  WithoutVariable& operator=(const WithoutVariable&) = delete;
  WithoutVariable(WithoutVariable&&) = delete;
  WithoutVariable& operator=(WithoutVariable&&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(AppDirs, ComeFromTheKnownFoldersUnderAProfileWithNonAsciiLetters) {
  const fs::path profile =
      fs::temp_directory_path() /
      pathFromUtf8("Zoë Šťastná 日本 " + std::to_string(GetCurrentProcessId()));
  {
    const RedirectedFolder roaming(L"AppData", profile / "AppData" / "Roaming");
    const RedirectedFolder local(L"Local AppData", profile / "AppData" / "Local");
    ASSERT_TRUE(roaming.ok() && local.ok());
    const WithoutVariable noRoaming(L"APPDATA");
    const WithoutVariable noLocal(L"LOCALAPPDATA");

    auto dirs = resolveAppDirs("com.quorvel.pelmora");
    ASSERT_TRUE(dirs) << dirs.error();
    EXPECT_EQ(utf8FromPath(dirs->roamingData),
              utf8FromPath(profile) + "\\AppData\\Roaming\\com.quorvel.pelmora");
    EXPECT_EQ(utf8FromPath(dirs->localData),
              utf8FromPath(profile) + "\\AppData\\Local\\com.quorvel.pelmora");

    // The folder is a real one: a file made there is found by its UTF-8 name.
    fs::create_directories(dirs->roamingData);
    std::ofstream(dirs->roamingData / "kot.db") << "x";
    EXPECT_TRUE(fs::exists(pathFromUtf8(utf8FromPath(dirs->roamingData) + "\\kot.db")));
  }
  fs::remove_all(profile);
}

}  // namespace
}  // namespace pelmora::shell
