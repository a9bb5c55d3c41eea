// The host's log outputs: the line format (UTC, bracketed fields), the level filter, standard
// output and the size-limited log file, each written whole under its own lock.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/log.h"

namespace pelmora::host {

using shell::LogLevel;

inline constexpr std::size_t kLogFileLimit = 40000;

// "[2024-01-31][09:05:07][host][WARN] message\n", in UTC.
std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view target,
                          LogLevel level, std::string_view message);

// Error, Warn and Info pass; Debug and Trace are dropped.
bool passesInfoLevel(LogLevel level);

// Appends whole lines to a file that is deleted and started afresh when a line would take it past
// the limit (or at opening, when it already holds the limit or more).
class LogFile {
 public:
  LogFile(std::filesystem::path path, std::size_t limit = kLogFileLimit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  LogFile(LogFile&&) = delete;
  LogFile& operator=(LogFile&&) = delete;

  // Answers the failure description, if any.
  std::optional<std::string> open();
  std::optional<std::string> write(std::string_view line);

 private:
  std::optional<std::string> openLocked();
  std::optional<std::string> restartLocked();

  std::mutex mutex_;
  std::filesystem::path path_;
  std::size_t limit_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

// Standard output, one whole line at a time.
class StdoutLog {
 public:
  void write(std::string_view line);

 private:
  std::mutex mutex_;
};

}  // namespace pelmora::host
