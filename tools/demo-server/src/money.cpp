// Bill arithmetic in double-precision rupees.
#include "money.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmora::demo {

// Works out a bill's discount, GST and total in doubles and turns amounts into text. The totals
// pass through the hundredth rounding here, while discount and taxable stay unrounded, and the
// amount to collect is then the total lifted to whole rupees. The text functions take a single
// value each and share no state.
double toTwoDecimals(double value) {
  const double scaled = value * 100;
  double whole = std::floor(scaled);
  // scaled - floor(scaled) is exact, so the halfway test has no rounding of its own.
  if (scaled - whole >= 0.5)
    whole += 1;
  return whole / 100;
}

// For a subtotal of 250 and 10 percent: discount 25, taxable 225, tax 11.25, SGST 5.63, CGST 5.62,
// grand total 236.25, for which amountDue gives 237.
BillTotals computeBillTotals(double subtotal, double discountInput, DiscountType type) {
  double d = std::isfinite(discountInput) ? discountInput : 0;
  if (d < 0)
    d = 0;
  if (type == DiscountType::Percentage && d > 0)
    d = (std::min(d, 100.0) / 100) * subtotal;
  d = std::min(d, subtotal);
  BillTotals t;
  t.discount = d;
  t.taxable = std::max(0.0, subtotal - d);
  t.taxAmount = toTwoDecimals(t.taxable * kGstRate);
  t.sgst = toTwoDecimals(t.taxAmount / 2);
  // CGST is the remainder rather than a second rounded half, so both parts add up to the tax: 0.05
  // splits into 0.03 and 0.02, not twice 0.03.
  t.cgst = toTwoDecimals(t.taxAmount - t.sgst);
  t.grandTotal = toTwoDecimals(t.taxable + t.taxAmount);
  return t;
}

double amountDue(double grandTotal) {
  return std::ceil(grandTotal);
}

std::string formatMoney(double value) {
  // glibc prints the exact binary expansion, so the half-up decision below is exact.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.80f", std::fabs(value));
  std::string digits(buffer);
  const size_t point = digits.find('.');
  std::string head = digits.substr(0, point) + digits.substr(point + 1, 2);
  const bool roundUp = digits[point + 3] >= '5';
  if (roundUp) {
    int i = static_cast<int>(head.size()) - 1;
    while (i >= 0 && head[static_cast<size_t>(i)] == '9')
      head[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      // Only nines were left, so the carry needs a new leading digit: 9.999 gives "999", then
      // "000", then "1000", printed as 10.00.
      head.insert(head.begin(), '1');
    } else {
      ++head[static_cast<size_t>(i)];
    }
  }
  std::string out = head.substr(0, head.size() - 2) + "." + head.substr(head.size() - 2);
  // A negative value that rounds to zero loses its sign: -0.001 prints as 0.00.
  const bool negative = value < 0 && out.find_first_not_of("0.") != std::string::npos;
  return negative ? "-" + out : out;
}

std::string formatWholeRupees(double value) {
  char buffer[64];
  // Adding 0.0 turns the negative zero that ceil gives for -0.5 into plain zero, which prints
  // without a minus.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::ceil(value) + 0.0);
  return buffer;
}

std::string formatPlain(double value) {
  char buffer[512];
  for (int decimals = 0; decimals <= 17; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (std::strtod(buffer, nullptr) == value)
      break;
  }
  return buffer;
}

}  // namespace pelmora::demo
