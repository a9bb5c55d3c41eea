// An answer of number rows (a batch's results: one [rows affected, last row id] per
// statement) travels to the page column by column, each column as runs of numbers that step
// evenly, which the page expands: read as a list of lists, every row is an array the page's JSON
// reader builds one by one, and a rewrite's tens of thousands of rows affected are all 1 and its
// row ids count up by one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "shell/plugin.h"

namespace pelmora::shell {

struct NumberRuns {
  // The JSON text of one list for each column: [count, first, step, count, first, step, ...],
  // the column's numbers in order being each run's first number and `count - 1` more, each one
  // step on from the one before. A number that is not a safe integer in the page's arithmetic
  // (a fraction, or beyond 2^53) is a run of its own, with its own JSON text and a step of 0.
  std::string columns;
};

// `value` as runs, when it is a non-empty list of lists of one width (at least one) holding
// numbers only; otherwise nothing.
std::optional<NumberRuns> asNumberRuns(const Json& value);

}  // namespace pelmora::shell
