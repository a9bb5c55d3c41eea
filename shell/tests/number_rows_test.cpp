// Number rows travel as runs, and only lists that expand into exactly the value go that way.
#include "shell/number_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pelmora::shell {
namespace {

// The page's expansion, in the page's arithmetic: a run's first number as its text reads, each
// next one step on from it.
Json expand(const std::string& columnsText) {
  const Json columns = Json::parse(columnsText);
  Json rows = Json::array();
  for (std::size_t column = 0; column < columns.size(); ++column) {
    const Json& runs = columns[column];
    std::size_t row = 0;
    for (std::size_t at = 0; at < runs.size(); at += 3) {
      Json number = runs[at + 1];
      for (auto left = runs[at].get<std::size_t>(); left > 0; --left, ++row) {
        if (column == 0) {
          rows.push_back(Json::array());
        }
        rows[row].push_back(number);
        if (left > 1) {
          number = static_cast<double>(number.get<double>() + runs[at + 2].get<double>());
        }
      }
    }
  }
  return rows;
}

// Numbers as the page reads them: every one a double.
std::string asDoubles(const Json& rows) {
  Json doubles = Json::array();
  for (const auto& row : rows) {
    doubles.push_back(Json::array());
    for (const auto& cell : row) {
      doubles.back().push_back(cell.get<double>());
    }
  }
  return doubles.dump();
}

TEST(NumberRuns, ExpandIntoTheSameNumbersInOrder) {
  const char* cases[] = {
      R"([[1,3],[0,0],[1,4]])",
      R"([[1,5],[1,6],[1,7],[0,7],[1,8]])",
      R"([[-7,18446744073709551615,9223372036854775807,-9223372036854775808]])",
      R"([[0.1,-0.0],[1e300,2.5],[-3,5e-324],[-3,-0.0]])",
      // Steps as far apart as safe integers go, and one step past them.
      R"([[-9007199254740991],[9007199254740991],[-9007199254740991],[9007199254740992]])",
      R"([[0],[9007199254740991],[18014398509481982]])",
  };
  for (const char* text : cases) {
    const Json value = Json::parse(text);
    const auto runs = asNumberRuns(value);
    ASSERT_TRUE(runs) << text;
    EXPECT_EQ(asDoubles(expand(runs->columns)), asDoubles(value)) << text;
  }
}

TEST(NumberRuns, ABatchOfInsertsTravelsAsAFewRuns) {
  Json rows = Json::array();
  rows.push_back({0, 0});
  for (std::int64_t id = 1; id <= 80000; ++id) {
    rows.push_back({1, id});
  }
  rows.push_back({80000, 80000});
  EXPECT_EQ(asNumberRuns(rows)->columns, "[[2,0,1,79999,1,0,1,80000,0],[80001,0,1,1,80000,0]]");
}

TEST(NumberRuns, AnythingElseKeepsItsOwnForm) {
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
    EXPECT_FALSE(asNumberRuns(Json::parse(text))) << text;
  }
}

}  // namespace
}  // namespace pelmora::shell
