#include "shell/number_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace pelmora::shell {
namespace {

bool isNumberRow(const Json& row, std::size_t width) {
  return row.is_array() && row.size() == width &&
         std::all_of(row.begin(), row.end(), [](const Json& cell) { return cell.is_number(); });
}

template <typename Integer>
void appendInteger(std::string& out, Integer n) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), n).ptr;
  out.append(digits.data(), end);
}

void appendNumber(std::string& out, const Json& n) {
  if (n.is_number_unsigned()) {
    appendInteger(out, n.get<std::uint64_t>());
  } else if (n.is_number_integer()) {
    appendInteger(out, n.get<std::int64_t>());
  } else {
    out += n.dump();
  }
}

}  // namespace

std::optional<NumberRows> asNumberRows(const Json& value) {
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
  NumberRows rows{width, "["};
  constexpr std::size_t kTypicalCell = 8;
  rows.flat.reserve(value.size() * width * kTypicalCell);
  for (const auto& row : value) {
    for (const auto& cell : row) {
      appendNumber(rows.flat, cell);
      rows.flat += ',';
    }
  }
  rows.flat.back() = ']';
  return rows;
}

}  // namespace pelmora::shell
