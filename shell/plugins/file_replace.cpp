// Write-beside-and-rename, one backend per platform.
#include "shell/plugins/file_replace.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "shell/native_text.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace pelmora::bridges::files {
namespace {

namespace fs = std::filesystem;

// A random name beside the target: two saves of one file never share their partial file.
fs::path partialFileFor(const fs::path& target) {
  // For "jar.txt" and the number 123456 this gives ".jar.txt.123456.part". Staying in the target's
  // own folder keeps both names on one volume, which the final rename relies on.
  std::random_device random;
  fs::path name = ".";
  name += target.filename();
  name += "." + std::to_string(random()) + ".part";
  return target.parent_path() / name;
}

}  // namespace

#ifdef _WIN32

Result<Done> replaceFile(const fs::path& target, std::string_view bytes, Readers /*readers*/) {
  // The per-user folders' own access list already keeps other users out.
  const fs::path partial = partialFileFor(target);
  // Takes the error code as an argument because deleting the file may overwrite the last error.
  // The handle must be closed first: the file is opened without sharing, so it could not be
  // deleted while open.
  const auto failWith = [&](DWORD code) {
    DeleteFileW(partial.c_str());
    return Failure{shell::systemErrorText(code)};
  };
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Failure{shell::systemErrorText(GetLastError())};
  }
  while (!bytes.empty()) {
    constexpr std::size_t kMaxPiece = 1U << 30U;
    DWORD written = 0;
    // WriteFile counts in 32 bits, so larger content goes in pieces: 2.5 GiB is written as 1, 1
    // and 0.5 GiB.
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMaxPiece));
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      return failWith(code);
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    return failWith(code);
  }
  CloseHandle(file);
  // MoveFileExW, unlike the C library's rename, replaces an existing target.
  if (!MoveFileExW(partial.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failWith(GetLastError());
  }
  return Done{};
}

#else

Result<Done> replaceFile(const fs::path& target, std::string_view bytes, Readers readers) {
  const fs::path partial = partialFileFor(target);
  // O_EXCL makes the open fail if the name already exists, so nothing is overwritten or followed
  // through a link. The mode is given at creation, so an OwnerOnly file is at no moment readable
  // by others.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        readers == Readers::OwnerOnly ? 0600 : 0644);
  if (fd < 0) {
    return Failure{std::strerror(errno)};
  }
  const auto failWith = [&](int code) {
    ::unlink(partial.c_str());
    return Failure{std::strerror(code)};
  };
  while (!bytes.empty()) {
    // A write may take only part of the bytes: if 4 of 10 go out, the loop comes back with the
    // other 6. An interrupted call is simply repeated.
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Saved before close(), which can change errno.
      const int code = errno;
      ::close(fd);
      return failWith(code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on content that was never written.
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return failWith(code);
  }
  // If close() fails the rename is not tried, and the target keeps its old content.
  if (::close(fd) != 0 || std::rename(partial.c_str(), target.c_str()) != 0) {
    return failWith(errno);
  }
  return Done{};
}

#endif

}  // namespace pelmora::bridges::files
