// Log line format and the log file's size rule.
#include "host/log_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>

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
  file_ = std::fopen(path_.c_str(), "ab");
  if (file_ == nullptr) {
    return "cannot open " + path_.string() + ": " + systemError();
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
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code error;
  std::filesystem::remove(path_, error);
  if (error) {
    return "cannot delete " + path_.string() + ": " + error.message();
  }
  file_ = std::fopen(path_.c_str(), "ab");
  if (file_ == nullptr) {
    return "cannot open " + path_.string() + ": " + systemError();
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
    return "cannot write " + path_.string() + ": " + systemError();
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
