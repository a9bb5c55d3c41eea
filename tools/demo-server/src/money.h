// Bill arithmetic in double-precision rupees, operation for operation as the till computes it,
// so the server's figures and the page's always agree to the paisa.
#pragma once

#include <string>

namespace pelmora::demo {

inline constexpr double kGstRate = 0.05;

enum class DiscountType { Fixed, Percentage };

struct BillTotals {
  double discount = 0;  // after the caps, unrounded
  double taxable = 0;   // unrounded
  double taxAmount = 0;
  double sgst = 0;
  double cgst = 0;
  double grandTotal = 0;
};

// Nearest hundredth; an exact half goes towards positive infinity.
double toTwoDecimals(double value);
BillTotals computeBillTotals(double subtotal, double discountInput, DiscountType type);
// Whole rupees a payment must cover.
double amountDue(double grandTotal);
// Exactly two decimals of the exact binary value, halves up ("12.13" for 12.125).
std::string formatMoney(double value);
// Rounded up to whole rupees, no decimal point.
std::string formatWholeRupees(double value);
// Shortest form that reads back as the same number ("2", "99.5").
std::string formatPlain(double value);

}  // namespace pelmora::demo
