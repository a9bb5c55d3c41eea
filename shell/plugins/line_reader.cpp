// The line reader.
#include "shell/plugins/line_reader.h"

#include "shell/native_text.h"
#include "shell/plugins/sql_statement.h"

namespace pelmora::bridges::files {

namespace fs = std::filesystem;

// The stream opens from the member path_, since the parameter has been moved from by then; path_
// must therefore stay declared before in_.
LineReader::LineReader(fs::path path, std::size_t maxLine)
    : path_(std::move(path)), maxLine_(maxLine), in_(path_, std::ios::binary) {}

Result<std::shared_ptr<LineReader>> LineReader::open(const fs::path& path, std::size_t maxLine) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error) {
    return Failure{"cannot read " + shell::utf8FromPath(path) + ": " + error.message()};
  }
  // Comes before the constructor, because merely opening a pipe can block.
  if (!fs::is_regular_file(status)) {
    return Failure{"cannot read " + shell::utf8FromPath(path) + ": not a regular file"};
  }
  auto reader = std::make_shared<LineReader>(path, maxLine);
  if (!reader->in_) {
    return Failure{"cannot read " + shell::utf8FromPath(path)};
  }
  return reader;
}

Result<std::optional<std::string>> LineReader::next() {
  std::string line;
  bool sawAny = false;
  for (int c = in_.get(); c != std::char_traits<char>::eof(); c = in_.get()) {
    sawAny = true;
    if (c == '\n') {
      break;
    }
    // Tested before the append, so a "\r" counts too: with maxLine_ 3, "abc\n" passes but
    // "abc\r\n" fails at the "\r".
    if (line.size() == maxLine_) {
      return Failure{"cannot read " + shell::utf8FromPath(path_) + ": a line is longer than " +
                     std::to_string(maxLine_) + " bytes"};
    }
    line.push_back(static_cast<char>(c));
  }
  // A read error ends the loop just as the end of the file does; without this check a cut-off line
  // would pass as whole.
  if (in_.bad()) {
    return Failure{"cannot read " + shell::utf8FromPath(path_)};
  }
  // For "a\n" the second call reads no byte and ends here, while a blank line has set sawAny and
  // comes back as an empty string.
  if (!sawAny) {
    return std::optional<std::string>{};
  }
  if (line.ends_with('\r')) {
    line.pop_back();
  }
  if (sql::validUtf8(line) != line) {
    return Failure{"cannot read " + shell::utf8FromPath(path_) + " as text: it is not UTF-8"};
  }
  return std::optional<std::string>{std::move(line)};
}

}  // namespace pelmora::bridges::files
