// Orders as the bills see them.
#include "bills.h"

namespace pelmora::demo {
namespace {

// Loads orders with their lines and shapes them into bills. Order rows and their lines come from
// separate queries and are joined in Order, on which subtotalOf and billJson then work without
// touching the database; runningTotalsByTable sums the lines directly from SQL instead. Both ways
// round each line, add, round the sum and only then call computeBillTotals, and must keep to that
// sequence for a table's running total to equal its bill.
constexpr const char* kOrderColumns =
    "SELECT id, order_no, local_id, installation_id, order_type, status, table_id, payment_id, "
    "created_at FROM orders ";

// The null checks cover local_id, table_id and payment_id; a null in another column makes get
// throw. The row must hold all the columns of kOrderColumns.
Order orderFromRow(const Json& row) {
  Order order;
  order.id = row["id"].get<int64_t>();
  order.orderNo = row["order_no"].get<std::string>();
  order.orderType = row["order_type"].get<std::string>();
  order.status = row["status"].get<std::string>();
  if (!row["local_id"].is_null())
    order.localId = row["local_id"].get<std::string>();
  order.installationId = row["installation_id"].get<std::string>();
  if (!row["table_id"].is_null())
    order.tableId = row["table_id"].get<int64_t>();
  if (!row["payment_id"].is_null())
    order.paymentId = row["payment_id"].get<int64_t>();
  order.createdAt = row["created_at"].get<std::string>();
  return order;
}

// Appends to order.lines, so a second call for the same order would double its lines.
void loadLines(Db& db, Order& order) {
  const Json rows = db.rows(
      "SELECT id, item_name, quantity, price, special_instructions FROM order_items "
      "WHERE order_id = ? ORDER BY id",
      {order.id});
  for (const auto& row : rows) {
    OrderLine line;
    line.id = row["id"].get<int64_t>();
    line.itemName = row["item_name"].get<std::string>();
    line.quantity = row["quantity"].get<int64_t>();
    line.price = row["price"].get<double>();
    // Testing for text rather than null leaves the note empty for anything that is not a string.
    if (row["special_instructions"].is_string())
      line.note = row["special_instructions"];
    order.lines.push_back(std::move(line));
  }
}

}  // namespace

std::vector<Order> openOrdersOfTable(Db& db, int64_t tableId) {
  std::vector<Order> orders;
  for (const auto& row :
       db.rows(std::string(kOrderColumns) + "WHERE table_id = ? AND status = 'open' ORDER BY id",
               {tableId})) {
    orders.push_back(orderFromRow(row));
    // Fills the element inside the vector, which is why the order is pushed first.
    loadLines(db, orders.back());
  }
  return orders;
}

std::optional<Order> loadOrder(Db& db, int64_t orderId) {
  // kOrderColumns ends with a blank, so the condition can be appended directly.
  const auto row = db.row(std::string(kOrderColumns) + "WHERE id = ?", {orderId});
  if (!row)
    return std::nullopt;
  Order order = orderFromRow(*row);
  loadLines(db, order);
  return order;
}

double subtotalOf(const std::vector<Order>& orders) {
  double sum = 0;
  for (const auto& order : orders) {
    for (const auto& line : order.lines)
      sum += line.amount();
  }
  // Line amounts are already rounded, but adding doubles can bring back tiny errors, as 0.1 + 0.2
  // does, so the sum is rounded too.
  return toTwoDecimals(sum);
}

std::map<int64_t, double> runningTotalsByTable(Db& db) {
  std::map<int64_t, double> sums;
  // Sorted by order and then line, the sequence in which subtotalOf adds them, because a
  // floating-point sum can depend on the order of its terms. A table whose open orders have no
  // lines gets no entry.
  const Json rows = db.rows(
      "SELECT o.table_id, oi.quantity, oi.price FROM order_items oi "
      "JOIN orders o ON o.id = oi.order_id WHERE o.status = 'open' AND o.table_id IS NOT NULL "
      "ORDER BY o.id, oi.id");
  for (const auto& row : rows) {
    // A temporary line, built just to use amount(), keeps the rounding rule in one place.
    const OrderLine line{0, "", row["quantity"].get<int64_t>(), row["price"].get<double>(), ""};
    sums[row["table_id"].get<int64_t>()] += line.amount();
  }
  std::map<int64_t, double> totals;
  for (const auto& [table, sum] : sums) {
    // Totals are computed once on the table's whole sum, as billJson does, not order by order.
    totals[table] = computeBillTotals(toTwoDecimals(sum), 0, DiscountType::Fixed).grandTotal;
  }
  return totals;
}

Json tableRef(Db& db, std::optional<int64_t> tableId) {
  if (!tableId)
    return nullptr;
  const auto row =
      db.row("SELECT id, table_number, name FROM dining_tables WHERE id = ?", {*tableId});
  return row ? *row : Json(nullptr);
}

std::string orderTypeLabel(const std::string& orderType) {
  if (orderType == "dine_in")
    return "Dine In";
  if (orderType == "takeaway")
    return "Takeaway";
  if (orderType == "delivery")
    return "Delivery";
  // An unknown type is shown as it is stored.
  return orderType;
}

std::string tableLabel(const Json& table, const std::string& orderType) {
  if (!table.is_object())
    return orderTypeLabel(orderType);
  std::string label = table["table_number"].get<std::string>();
  // The name may be null in the database; then the label is the table number alone.
  const std::string name = table["name"].is_string() ? table["name"].get<std::string>() : "";
  if (!name.empty())
    label += " " + name;
  return label;
}

// Fills two flat lists, one entry per order and one per line, where a line points back to its
// order through order_id. An empty list of orders still gives a bill, with order_type "dine_in",
// since front() may not be called on an empty vector.
Json billJson(const std::vector<Order>& orders, const Json& table, const RestaurantInfo& info,
              bool withBatchIds) {
  Json orderEntries = Json::array();
  Json lines = Json::array();
  for (const auto& order : orders) {
    double orderSum = 0;
    for (const auto& line : order.lines) {
      orderSum += line.amount();
      lines.push_back({{"order_id", order.id},
                       {"order_item_id", line.id},
                       {"order_no", order.orderNo},
                       {"item_name", line.itemName},
                       {"quantity", line.quantity},
                       {"price", line.price},
                       {"subtotal", line.amount()},
                       {"special_instructions", line.note}});
    }
    const auto orderTotals = computeBillTotals(toTwoDecimals(orderSum), 0, DiscountType::Fixed);
    Json entry = {
        {"id", order.id}, {"order_no", order.orderNo}, {"grand_total", orderTotals.grandTotal}};
    if (withBatchIds) {
      // With withBatchIds set the key is present even without an id, then holding null.
      entry["local_id"] = order.localId ? Json(*order.localId) : Json(nullptr);
      entry["installation_id"] = order.installationId;
    }
    orderEntries.push_back(std::move(entry));
  }
  // Starts again from the lines instead of adding the orders' grand totals, each of which was
  // computed separately, so those need not add up exactly to the bill's.
  const double subtotal = subtotalOf(orders);
  const auto totals = computeBillTotals(subtotal, 0, DiscountType::Fixed);
  Json bill = {{"orders", orderEntries},
               {"line_items", lines},
               {"subtotal", subtotal},
               {"discount_amount", 0},
               {"tax_amount", totals.taxAmount},
               {"sgst", totals.sgst},
               {"cgst", totals.cgst},
               {"grand_total", totals.grandTotal},
               {"order_type", orders.empty() ? "dine_in" : orders.front().orderType},
               {"restaurant_billing",
                {{"name", info.name},
                 {"address", info.address},
                 {"phone", info.phone},
                 {"gst_number", info.gstNumber}}}};
  // Without a table the key is left out, not set to null.
  if (table.is_object())
    bill["table"] = table;
  return bill;
}

}  // namespace pelmora::demo
