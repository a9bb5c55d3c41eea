// Number rows travel flat, and only lists that regroup into exactly the value go that way.
#include "shell/number_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmora::shell {
namespace {

TEST(NumberRows, FlatTextReadsBackAsTheSameNumbersInOrder) {
  const char* cases[] = {
      R"([[1,3],[0,0],[1,4]])",
      R"([[-7,18446744073709551615,9223372036854775807,-9223372036854775808]])",
      R"([[0.1,-0.0],[1e300,2.5],[-3,5e-324]])",
  };
  for (const char* text : cases) {
    const Json value = Json::parse(text);
    const auto rows = asNumberRows(value);
    ASSERT_TRUE(rows) << text;
    EXPECT_EQ(rows->width, value.front().size()) << text;
    Json flat = Json::array();
    for (const auto& row : value) {
      for (const auto& cell : row) {
        flat.push_back(cell);
      }
    }
    // The same text as each number's own, so the page reads the same values.
    EXPECT_EQ(rows->flat, flat.dump()) << text;
  }
}

TEST(NumberRows, AnythingElseKeepsItsOwnForm) {
  const char* cases[] = {
      "[]",
      "[[]]",
      "[[],[]]",
      R"([[1,2],[3]])",
      R"([[1],[2,3]])",
      R"([[1,"2"]])",
      R"([[1,null]])",
      R"([[1,[2]]])",
      R"([[1],{"a":1}])",
      "[1,2]",
      R"({"a":[[1]]})",
      "42",
      R"([[true,1]])",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(asNumberRows(Json::parse(text))) << text;
  }
}

}  // namespace
}  // namespace pelmora::shell
