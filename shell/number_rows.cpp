/*
 * Rewrites a list of equally wide number rows as JSON text, column by column, with evenly stepping
 * numbers folded into runs. The whole shape is checked before any text is written, then each
 * column is walked from top to bottom into one shared string. Every run and column leaves a
 * trailing comma, which the closing bracket overwrites. The rows [1,7], [1,8], [1,9] become
 * [[3,1,0],[3,7,1]].
 */
#include "shell/number_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace pelmora::shell {
namespace {

// The largest integer the page's doubles hold, with every one below it: adding a step to one
// gives the exact sum whenever the sum is within it too.
constexpr std::int64_t kSafeInteger = (std::int64_t{1} << 53) - 1;

bool isNumberRow(const Json& row, std::size_t width) {
  return row.is_array() && row.size() == width &&
         std::all_of(row.begin(), row.end(), [](const Json& cell) { return cell.is_number(); });
}

// The unsigned test comes first because is_number_integer is true for unsigned values too, and
// reading a huge one as signed would change it. Fractions give nothing.
std::optional<std::int64_t> safeInteger(const Json& n) {
  if (n.is_number_unsigned()) {
    const auto whole = n.get<std::uint64_t>();
    return whole <= static_cast<std::uint64_t>(kSafeInteger)
               ? std::optional(static_cast<std::int64_t>(whole))
               : std::nullopt;
  }
  if (n.is_number_integer()) {
    const auto whole = n.get<std::int64_t>();
    return whole >= -kSafeInteger && whole <= kSafeInteger ? std::optional(whole) : std::nullopt;
  }
  return std::nullopt;
}

template <typename Integer>
void appendInteger(std::string& out, Integer n) {
  // The longest 64-bit text has 20 characters, so the conversion cannot run out of room.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), n).ptr;
  out.append(digits.data(), end);
}

// Each number's text is the one the value's own JSON text gives it.
void appendNumber(std::string& out, const Json& n) {
  if (n.is_number_unsigned()) {
    appendInteger(out, n.get<std::uint64_t>());
  } else if (n.is_number_integer()) {
    appendInteger(out, n.get<std::int64_t>());
  } else {
    out += n.dump();
  }
}

// One column's runs, each followed by a comma.
void appendRuns(std::string& out, const Json& rows, std::size_t column) {
  const Json* first = nullptr;
  std::size_t count = 0;
  std::int64_t step = 0;
  // Empty while the current run holds a number that is not a safe integer, so the next number
  // cannot join it.
  std::optional<std::int64_t> last;
  const auto endRun = [&] {
    appendInteger(out, count);
    out += ',';
    appendNumber(out, *first);
    out += ',';
    appendInteger(out, step);
    out += ',';
  };
  for (const auto& row : rows) {
    const Json& cell = row[column];
    const auto whole = safeInteger(cell);
    if (last && whole) {
      const std::int64_t delta = *whole - *last;
      // The second number of a run sets its step and later ones must keep it: 5, 8, 11, 12 gives
      // 3,5,3 and then 1,12,0. The subtraction cannot overflow, as both values lie within 2^53.
      if (count == 1 ? delta >= -kSafeInteger && delta <= kSafeInteger : delta == step) {
        step = delta;
        last = whole;
        ++count;
        continue;
      }
    }
    if (first != nullptr) {
      endRun();
    }
    first = &cell;
    count = 1;
    step = 0;
    last = whole;
  }
  // The last run is still open here. With no rows `first` would be null, which is why asNumberRuns
  // turns away an empty list.
  endRun();
}

}  // namespace

std::optional<NumberRuns> asNumberRuns(const Json& value) {
  if (!value.is_array() || value.empty() || !value.front().is_array()) {
    return std::nullopt;
  }
  const std::size_t width = value.front().size();
  if (width == 0) {
    return std::nullopt;
  }
  for (const auto& row : value) {
    if (!isNumberRow(row, width)) {
      return std::nullopt;
    }
  }
  NumberRuns runs{"["};
  for (std::size_t column = 0; column < width; ++column) {
    runs.columns += '[';
    appendRuns(runs.columns, value, column);
    runs.columns.back() = ']';
    runs.columns += ',';
  }
  runs.columns.back() = ']';
  return runs;
}

}  // namespace pelmora::shell
