// An answer of number rows (a batch's results: one [rows affected, last row id] per
// statement) travels to the page as one flat list, which the page regroups: read as a list of
// lists, every row is an array the page's JSON reader builds one by one, and that is most of the
// time such an answer takes to arrive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "shell/plugin.h"

namespace pelmora::shell {

struct NumberRows {
  std::size_t width = 0;
  // The JSON text of every number of every row, in order, as one list.
  std::string flat;
};

// `value` as flat number rows, when it is a non-empty list of lists of one width (at least one)
// holding numbers only; otherwise nothing. Each number's text is the one the value's own JSON
// text would give it.
std::optional<NumberRows> asNumberRows(const Json& value);

}  // namespace pelmora::shell
