// Reading argument texts: what the page's JSON.stringify can produce, hostile texts included.
#include "shell/call_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmora::shell {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(CallArguments, ReadsWhatThePageSends) {
  struct Case {
    std::string text;
    Json expected;
  };
  const Case cases[] = {
      {R"({"paths":["thumbnails","7-dal makhani.png"]})",
       {{"paths", {"thumbnails", "7-dal makhani.png"}}}},
      {R"({"text":"₹ 120.00 \ud83c\udf55"})", {{"text", "₹ 120.00 \xF0\x9F\x8D\x95"}}},
      // Brackets and escaped quotes inside strings are not nesting.
      {R"({"q":"[[[{{\"]]]"})", {{"q", "[[[{{\"]]]"}}},
      {nested(kMaxArgumentDepth), Json::parse(nested(kMaxArgumentDepth))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto read = parseArguments(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), c.expected);
  }
}

TEST(CallArguments, RefusesWhatItCannotReadWithAClearText) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {nested(kMaxArgumentDepth + 1), "invalid arguments: nested deeper than 256 levels"},
      // A hundred thousand levels in 200 KB: refused before any of it is built.
      {nested(100000), "invalid arguments: nested deeper than 256 levels"},
      {std::string(100000, '{'), "invalid arguments: nested deeper than 256 levels"},
      // The page's JSON.stringify writes a lone surrogate as an escape that no UTF-8 text holds.
      {R"({"name":"Pizza \ud83c"})",
       "invalid arguments: not valid JSON: parse error at line 1, column 22: syntax error while "
       "parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF; last read: '\"Pizza \\ud83c\"'"},
      {R"({"a":)",
       "invalid arguments: not valid JSON: parse error at line 1, column 6: syntax "
       "error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto read = parseArguments(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.expected);
  }
}

}  // namespace
}  // namespace pelmora::shell
