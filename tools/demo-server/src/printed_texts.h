// The KOT and bill texts the server hands to the till's printer: plain lines ending in "\n".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "bills.h"
#include "money.h"

namespace pelmora::demo {

struct KotText {
  int64_t kotNumber = 0;
  std::string orderNo;
  std::string orderType;
  std::string tableLabel;
  std::string time;
  std::vector<OrderLine> lines;
};

std::string buildKotText(const KotText& kot);

struct PaidPart {
  std::string method;  // label, such as "UPI / Wallet"
  double amountPaid = 0;
  double change = 0;
  std::string customerName;
  std::string customerPhone;
};

struct BillText {
  std::string heading;             // such as "*** TAX INVOICE ***"
  std::vector<std::string> facts;  // lines under the heading: bill number, time, table
  std::vector<OrderLine> lines;
  double subtotal = 0;
  BillTotals totals;
  std::string discountLabel;  // "Discount" or "Discount (10%)"
  std::optional<PaidPart> paid;
};

std::string buildBillText(const RestaurantInfo& info, const BillText& bill);

std::string paymentMethodLabel(const std::string& method);

}  // namespace pelmora::demo
