// Argument text to JSON value, with the nesting bound checked before anything is built.
#include "shell/call_arguments.h"

#include <algorithm>
#include <string>

namespace pelmora::shell {
namespace {

// The deepest nesting of arrays and objects, stopping as soon as it passes `limit`. Brackets
// inside strings do not count; the parser reports every other malformation itself.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) {
        break;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Json> parseArguments(std::string_view text) {
  if (nestingDepth(text, kMaxArgumentDepth) > kMaxArgumentDepth) {
    return Failure{"invalid arguments: nested deeper than " + std::to_string(kMaxArgumentDepth) +
                   " levels"};
  }
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    // what() begins with the library's own error id, which says nothing to a reader.
    std::string_view why = error.what();
    if (const auto close = why.find("] ");
        why.starts_with("[json.exception") && close != std::string_view::npos) {
      why.remove_prefix(close + 2);
    }
    return Failure{"invalid arguments: not valid JSON: " + std::string(why)};
  }
}

}  // namespace pelmora::shell
