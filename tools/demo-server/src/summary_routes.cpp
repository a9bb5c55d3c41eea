// Today's figures: sales by payment kind, table turnaround, the day's bills and KOTs.
#include <cmath>
#include <cstdio>

#include "bills.h"
#include "routes.h"

namespace pelmora::demo {
namespace {

// Server-local calendar day, the way the counter thinks of "today".
constexpr const char* kToday = "date(%s, 'localtime') = date('now', 'localtime')";

// The column name is pasted into the SQL as text, so it must be a name written in the code and
// never come from a request. With "p.created_at" the result is 58 characters long; a name too long
// for the buffer would be cut off by snprintf and leave broken SQL.
std::string today(const char* column) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, kToday, column);
  return buffer;
}

// Needs table_number, table_name and order_type in the row. The table's name wins, then its
// number; with no table the LEFT JOIN leaves the number null and the order type's label is used.
std::string placeName(const Json& row) {
  if (row["table_number"].is_string()) {
    const std::string name =
        row["table_name"].is_string() ? row["table_name"].get<std::string>() : "";
    return name.empty() ? row["table_number"].get<std::string>() : name;
  }
  return orderTypeLabel(row["order_type"].get<std::string>());
}

}  // namespace

ApiReply todaySummary(App& app, const ApiRequest& /*request*/) {
  Tx tx(app.db);
  // julianday counts in days, so the difference times 1440 gives minutes: 0.03125 days is 45. A
  // payment without first_order_at gets null minutes. The join does not filter on is_deleted, so
  // bills of tables deleted since then keep their table name.
  const Json payments = app.db.rows(
      "SELECT p.id, p.bill_no, p.order_type, p.payment_method, p.grand_total, p.amount_due,"
      " p.table_id,"
      " (julianday(p.created_at) - julianday(p.first_order_at)) * 1440 AS minutes,"
      " strftime('%H:%M', p.created_at, 'localtime') AS time,"
      " t.table_number, t.name AS table_name FROM payments p"
      " LEFT JOIN dining_tables t ON t.id = p.table_id WHERE " +
      today("p.created_at") + " ORDER BY p.id DESC");
  double total = 0;
  double cash = 0;
  double nonCash = 0;
  double turnaroundSum = 0;
  int turnaroundCount = 0;
  Json orders = Json::array();
  for (const auto& p : payments) {
    // The drawer holds what was collected: the amount due, the grand total rounded up.
    const double collected = p["amount_due"].get<double>();
    // Every method other than "cash" goes to nonCash, so an unknown method still counts and the
    // two parts add up to the total.
    total += collected;
    (p["payment_method"] == "cash" ? cash : nonCash) += collected;
    // Payments without a table, or without a known first order, count as sales but stay out of the
    // turnaround average.
    if (!p["table_id"].is_null() && p["minutes"].is_number()) {
      turnaroundSum += p["minutes"].get<double>();
      ++turnaroundCount;
    }
    // One entry stands for one payment, not one order: order_no carries the bill number, and the
    // status is fixed because each row comes from payments.
    orders.push_back({{"id", p["id"]},
                      {"order_no", p["bill_no"]},
                      {"order_type", p["order_type"]},
                      {"status", "paid"},
                      {"table_name", placeName(p)},
                      {"created_at_human", p["time"]},
                      {"grand_total", p["grand_total"]},
                      {"payment_method", p["payment_method"]}});
  }
  // items_count adds up quantities rather than lines, so 2 of one dish and 3 of another give 5.
  // COALESCE turns the null sum of an order without lines into 0.
  const Json kotRows = app.db.rows(
      "SELECT k.id, k.status, o.order_type, strftime('%H:%M', k.created_at, 'localtime') AS time,"
      " t.table_number, t.name AS table_name,"
      " (SELECT COALESCE(SUM(quantity), 0) FROM order_items WHERE order_id = o.id) AS items_count"
      " FROM kots k JOIN orders o ON o.id = k.order_id"
      " LEFT JOIN dining_tables t ON t.id = o.table_id WHERE " +
      today("k.created_at") + " ORDER BY k.id DESC");
  Json kots = Json::array();
  for (const auto& k : kotRows) {
    kots.push_back({{"id", k["id"]},
                    {"kot_number", k["id"]},
                    {"table_name", placeName(k)},
                    {"items_count", k["items_count"]},
                    {"created_at_human", k["time"]},
                    {"status", k["status"]}});
  }
  // Null tells "no table settled today" apart from an average of 0 minutes, and the check avoids
  // dividing by zero. Stays of 30 and 45 minutes average 37.5 and are reported as 38.
  const Json turnaround =
      turnaroundCount > 0 ? Json(std::round(turnaroundSum / turnaroundCount)) : Json(nullptr);
  // Rounding is left to the finished sums, so it does not build up from payment to payment.
  return {200,
          {{"today_total_sale", toTwoDecimals(total)},
           {"cash_in_drawer", toTwoDecimals(cash)},
           {"non_cash_payments", toTwoDecimals(nonCash)},
           {"table_turnaround_avg_minutes", turnaround},
           {"orders", orders},
           {"kots", kots}}};
}

}  // namespace pelmora::demo
