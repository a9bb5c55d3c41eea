// The KOT and bill texts the server hands to the till's printer.
#include "printed_texts.h"

namespace pelmora::demo {
namespace {

// Each text is built as one string, line by line through add, which puts the newline after every
// line. Both builders start and end with an empty line and only lay out what they are given, so
// item lines, subtotal, totals and labels must be filled in before the call. In particular
// buildBillText prints bill.paid->method as it stands, so a stored code such as "digital_wallet"
// has to go through paymentMethodLabel first.
const std::string kEquals(32, '=');
const std::string kDashes(32, '-');
const std::string kShortDashes(21, '-');

void add(std::string& out, const std::string& line) {
  out += line;
  out += '\n';
}

}  // namespace

// A code that is not in the list comes back unchanged, so a new payment method prints as its raw
// code until a label is added here.
std::string paymentMethodLabel(const std::string& method) {
  if (method == "cash")
    return "Cash";
  if (method == "card")
    return "Card";
  if (method == "digital_wallet")
    return "UPI / Wallet";
  if (method == "online")
    return "Online";
  if (method == "other")
    return "Other";
  return method;
}

std::string buildKotText(const KotText& kot) {
  std::string out;
  add(out, "");
  add(out, "*** KOT #" + std::to_string(kot.kotNumber) + " ***");
  add(out, "Order: " + kot.orderNo + " (" + orderTypeLabel(kot.orderType) + ")");
  // The same tableLabel field serves both cases: only the exact type "dine_in" prints it as a
  // table, every other type prints it as a reference.
  add(out, (kot.orderType == "dine_in" ? "Table: " : "Ref: ") + kot.tableLabel);
  add(out, "Time: " + kot.time);
  add(out, kShortDashes);
  for (const auto& line : kot.lines) {
    add(out, std::to_string(line.quantity) + " x " + line.itemName);
    if (!line.note.empty())
      add(out, "    Note: " + line.note);
  }
  add(out, kShortDashes);
  add(out, "");
  return out;
}

std::string buildBillText(const RestaurantInfo& info, const BillText& bill) {
  std::string out;
  add(out, "");
  if (!info.name.empty())
    add(out, info.name);
  if (!info.address.empty())
    add(out, info.address);
  if (!info.phone.empty())
    add(out, "Phone: " + info.phone);
  if (!info.gstNumber.empty())
    add(out, "GSTIN: " + info.gstNumber);
  add(out, kEquals);
  add(out, bill.heading);
  for (const auto& fact : bill.facts)
    add(out, fact);
  // bill.paid is empty for a bill not yet paid, so it is tested before it is read. A paid bill
  // with no customer name or phone leaves that line out.
  if (bill.paid && !bill.paid->customerName.empty())
    add(out, "Customer: " + bill.paid->customerName);
  if (bill.paid && !bill.paid->customerPhone.empty())
    add(out, "Mobile: " + bill.paid->customerPhone);
  add(out, kDashes);
  for (const auto& line : bill.lines) {
    add(out, std::to_string(line.quantity) + " x " + line.itemName);
    add(out, "    \u20B9" + formatMoney(line.amount()));
  }
  add(out, kDashes);
  add(out, "Subtotal: \u20B9" + formatMoney(bill.subtotal));
  // A zero discount prints no line. The amount itself stays positive and the minus sign (U+2212)
  // is part of the text, so a discount of 50 must not be passed as -50.
  if (bill.totals.discount > 0) {
    add(out, bill.discountLabel + ": \u2212\u20B9" + formatMoney(bill.totals.discount));
  }
  add(out, "Taxable (after discount): \u20B9" + formatMoney(bill.totals.taxable));
  // The 2.5% here and in the next line is fixed text, while the amounts come from bill.totals. A
  // change of rate must be made in both places.
  add(out, "SGST 2.5%: \u20B9" + formatMoney(bill.totals.sgst));
  add(out, "CGST 2.5%: \u20B9" + formatMoney(bill.totals.cgst));
  add(out, kDashes);
  add(out, "TOTAL: \u20B9" + formatMoney(bill.totals.grandTotal));
  // The due amount is worked out again from the grand total here, so it needs no field of its own
  // in BillText.
  add(out, "Amount due (rounded): \u20B9" + formatWholeRupees(amountDue(bill.totals.grandTotal)));
  if (bill.paid) {
    add(out, "Method: " + bill.paid->method);
    add(out, "PAID: \u20B9" + formatMoney(bill.paid->amountPaid));
    add(out, "CHANGE: \u20B9" + formatWholeRupees(bill.paid->change));
    add(out, kEquals);
    add(out, "Thank you! Please visit again.");
  }
  add(out, "");
  return out;
}

}  // namespace pelmora::demo
