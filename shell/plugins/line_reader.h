// A text file read one line at a time, held by the page between calls as a resource. A line ends
// at "\n" (a "\r" before it is dropped), the last line needs no line feed, and an empty file has
// no lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "shell/resources.h"
#include "shell/result.h"

namespace pelmora::bridges::files {

class LineReader final : public shell::Resource {
 public:
  // Refuses anything but a regular file, so a pipe can never block the caller.
  static Result<std::shared_ptr<LineReader>> open(const std::filesystem::path& path,
                                                  std::size_t maxLine);

  // The next line, or nullopt after the last one. A line that is not UTF-8, or longer than
  // `maxLine` bytes, fails.
  Result<std::optional<std::string>> next();

  LineReader(std::filesystem::path path, std::size_t maxLine);

 private:
  std::filesystem::path path_;
  std::size_t maxLine_;
  std::ifstream in_;
};

}  // namespace pelmora::bridges::files
