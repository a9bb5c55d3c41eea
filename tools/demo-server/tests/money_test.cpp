// The bill arithmetic and its printed number formats, against the till's own table of cases.
#include "money.h"

#include <gtest/gtest.h>

namespace pelmora::demo {
namespace {

// Checks bill totals and money formatting by calling the functions directly, with no server
// involved. Each row holds the inputs and the expected figure for every stage from discount to
// amount due, so a mismatch shows which stage went wrong.
struct TotalsCase {
  double subtotal;
  double discount;
  DiscountType type;
  double expectedDiscount, taxable, tax, sgst, cgst, grand, due;
};

TEST(BillTotals, MatchTheTillsTableOfCases) {
  // Row four: 10% off 525 leaves 472.5, the tax of 23.625 rounds to 23.63, SGST is 11.82 and CGST
  // takes the remaining 11.81, giving 496.13 and a due of 497. In row two, half of 1.15 lies just
  // under 0.575 in binary, hence 0.57. Discounts are held between zero and the subtotal.
  const TotalsCase cases[] = {
      {525, 0, DiscountType::Fixed, 0, 525, 26.25, 13.13, 13.12, 551.25, 552},
      {23, 0, DiscountType::Fixed, 0, 23, 1.15, 0.57, 0.58, 24.15, 25},
      {100, 0, DiscountType::Fixed, 0, 100, 5, 2.5, 2.5, 105, 105},
      {525, 10, DiscountType::Percentage, 52.5, 472.5, 23.63, 11.82, 11.81, 496.13, 497},
      {97, 12.5, DiscountType::Percentage, 12.125, 84.875, 4.24, 2.12, 2.12, 89.12, 90},
      {200, 150, DiscountType::Percentage, 200, 0, 0, 0, 0, 0, 0},
      {200, 250, DiscountType::Fixed, 200, 0, 0, 0, 0, 0, 0},
      {200, -5, DiscountType::Fixed, 0, 200, 10, 5, 5, 210, 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subtotal << " discount " << c.discount);
    const BillTotals t = computeBillTotals(c.subtotal, c.discount, c.type);
    EXPECT_DOUBLE_EQ(t.discount, c.expectedDiscount);
    EXPECT_DOUBLE_EQ(t.taxable, c.taxable);
    EXPECT_DOUBLE_EQ(t.taxAmount, c.tax);
    EXPECT_DOUBLE_EQ(t.sgst, c.sgst);
    EXPECT_DOUBLE_EQ(t.cgst, c.cgst);
    EXPECT_DOUBLE_EQ(t.grandTotal, c.grand);
    EXPECT_DOUBLE_EQ(amountDue(t.grandTotal), c.due);
  }
}

TEST(MoneyFormats, RoundExactHalvesUpAndNeverUseExponents) {
  EXPECT_EQ(formatMoney(240), "240.00");
  // 12.125 is exact in binary and so a true half; rounding halves to even would print 12.12.
  EXPECT_EQ(formatMoney(12.125), "12.13");
  EXPECT_EQ(formatMoney(84.875), "84.88");
  EXPECT_EQ(formatMoney(1234.5), "1234.50");
  EXPECT_EQ(formatMoney(-3.5), "-3.50");
  EXPECT_EQ(formatWholeRupees(15.2), "16");
  EXPECT_EQ(formatWholeRupees(16), "16");
  EXPECT_EQ(formatPlain(10), "10");
  EXPECT_EQ(formatPlain(99.5), "99.5");
  EXPECT_EQ(formatPlain(12.5), "12.5");
}

}  // namespace
}  // namespace pelmora::demo
