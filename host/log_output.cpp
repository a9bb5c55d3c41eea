// Log line format and the log file's size rule.
#include "host/log_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "shell/native_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace pelmora::host {
namespace {

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string systemError() {
  return std::strerror(errno);
}

// Opens the file for appending, or answers the reason it cannot.
std::FILE* openForAppend(const std::filesystem::path& path, std::string& why) {
#ifdef _WIN32
  // Every share mode is granted: a program that holds the log open (a viewer, a copy, a virus
  // scanner) neither blocks this one nor is blocked by it.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = shell::systemErrorText(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    why = systemError();
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "ab");
  if (file == nullptr) {
    why = systemError();
    _close(fd);
  }
  return file;
#else
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    why = systemError();
  }
  return file;
#endif
}

}  // namespace

std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view target,
                          LogLevel level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line = stamp;
  line += "[";
  line += target;
  line += "][";
  line += levelName(level);
  line += "] ";
  line += message;
  line += "\n";
  return line;
}

bool passesInfoLevel(LogLevel level) {
  return level == LogLevel::Error || level == LogLevel::Warn || level == LogLevel::Info;
}

LogFile::LogFile(std::filesystem::path path, std::size_t limit)
    : path_(std::move(path)), limit_(limit) {}

LogFile::~LogFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::optional<std::string> LogFile::open() {
  const std::lock_guard lock(mutex_);
  return openLocked();
}

std::optional<std::string> LogFile::openLocked() {
  std::string why;
  file_ = openForAppend(path_, why);
  if (file_ == nullptr) {
    return "cannot open " + shell::utf8FromPath(path_) + ": " + why;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  size_ = error ? 0 : static_cast<std::size_t>(size);
  if (size_ >= limit_) {
    return restartLocked();
  }
  return std::nullopt;
}

std::optional<std::string> LogFile::restartLocked() {
#ifdef _WIN32
  // A program that holds the log open without sharing deletion stops both a delete and a
  // rename, so the file is emptied in place: the same empty log, and no line is lost to a
  // failed delete.
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || _chsize(_fileno(file_), 0) != 0) {
      return "cannot empty " + shell::utf8FromPath(path_) + ": " + systemError();
    }
    size_ = 0;
    return std::nullopt;
  }
#endif
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code error;
  std::filesystem::remove(path_, error);
  if (error) {
    return "cannot delete " + shell::utf8FromPath(path_) + ": " + error.message();
  }
  std::string why;
  file_ = openForAppend(path_, why);
  if (file_ == nullptr) {
    return "cannot open " + shell::utf8FromPath(path_) + ": " + why;
  }
  size_ = 0;
  return std::nullopt;
}

std::optional<std::string> LogFile::write(std::string_view line) {
  const std::lock_guard lock(mutex_);
  if (file_ == nullptr) {
    if (auto error = openLocked()) {
      return error;
    }
  }
  if (size_ != 0 && size_ + line.size() > limit_) {
    if (auto error = restartLocked()) {
      return error;
    }
  }
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    return "cannot write " + shell::utf8FromPath(path_) + ": " + systemError();
  }
  size_ += line.size();
  return std::nullopt;
}

void StdoutLog::write(std::string_view line) {
  const std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pelmora::host
