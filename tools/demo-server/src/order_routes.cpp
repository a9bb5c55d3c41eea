// Order endpoints: a confirmed batch becomes one order with its KOT; lines can be removed while
// the order is open; the KOT text is printed from the order's current lines.
#include "bills.h"
#include "body_reader.h"
#include "printed_texts.h"
#include "routes.h"

namespace pelmora::demo {
namespace {

// Takes in orders, removes single lines from them and prints their KOT text. A new order is
// checked field by field, priced from the menu tables and only then written, with its lines and
// one KOT, inside one transaction. Names and prices are copied into the order's lines, and
// removing a line works on those stored rows. Each handler returns early with a failure reply, and
// the two that change data commit as their last step before success.
constexpr int64_t kMaxQuantity = 1000;
constexpr size_t kMaxIdLength = 64;
constexpr size_t kMaxNoteLength = 500;

bool knownOrderType(const std::string& type) {
  return type == "dine_in" || type == "takeaway" || type == "delivery";
}

// A requested line after pricing, as it will be stored in order_items. The price is for one unit,
// and the name already includes the variant.
struct PricedLine {
  int64_t itemId = 0;
  std::optional<int64_t> variantId;
  std::string name;
  int64_t quantity = 0;
  double price = 0;
  std::optional<std::string> note;
};

// Prices one requested line from the server's own menu; an error text when it cannot.
std::optional<PricedLine> priceLine(Db& db, const Json& entry, size_t index, std::string& error) {
  const std::string where = "items[" + std::to_string(index) + "]: ";
  BodyReader in(entry);
  PricedLine line;
  line.itemId = in.integer("item_id", 1, INT64_MAX);
  line.quantity = in.integer("quantity", 1, kMaxQuantity);
  line.variantId = in.optionalInteger("variant_id", 0, INT64_MAX);
  line.note = in.optionalText("special_instructions");
  // Checked only while the fields before it are fine, so an earlier error text is not replaced.
  // The limit counts bytes, not characters.
  if (in.ok() && line.note && line.note->size() > kMaxNoteLength)
    in.fail("The note is too long.");
  if (!in.ok()) {
    error = where + in.error();
    return std::nullopt;
  }
  // A deleted item counts as unknown, so a till with an old menu gets an error naming the line
  // instead of an order.
  const auto item =
      db.row("SELECT name, price FROM items WHERE id = ? AND is_deleted = 0", {line.itemId});
  if (!item) {
    error = where + "unknown menu item " + std::to_string(line.itemId) + ".";
    return std::nullopt;
  }
  line.name = (*item)["name"].get<std::string>();
  line.price = (*item)["price"].get<double>();
  // A variant id of 0 means no variant, the same as leaving the field out, so the row is stored
  // with NULL.
  if (line.variantId == 0)
    line.variantId.reset();
  if (line.variantId) {
    // The item id is part of the lookup, so a variant that exists under another item is refused.
    const auto variant = db.row("SELECT name, price FROM variants WHERE id = ? AND item_id = ?",
                                {*line.variantId, line.itemId});
    if (!variant) {
      error = where + "variant " + std::to_string(*line.variantId) + " does not belong to item " +
              std::to_string(line.itemId) + ".";
      return std::nullopt;
    }
    line.name += " (" + (*variant)["name"].get<std::string>() + ")";
    // The variant's price replaces the item's price and is not added to it: an item at 100 with a
    // variant at 140 costs 140.
    line.price = (*variant)["price"].get<double>();
  }
  return line;
}

// Builds the order summary used in both replies of createOrder. The order must exist, because the
// loaded value is used without a test. The grand total assumes no discount, so lines worth 100
// give 105 with GST. If an order had several KOTs, the one with the lowest id would be reported.
Json orderRef(Db& db, int64_t orderId) {
  const auto order = loadOrder(db, orderId);
  const auto kot = db.row("SELECT id FROM kots WHERE order_id = ? ORDER BY id LIMIT 1", {orderId});
  const auto totals = computeBillTotals(subtotalOf({*order}), 0, DiscountType::Fixed);
  return {{"id", order->id},
          {"order_no", order->orderNo},
          {"order_type", order->orderType},
          {"table_id", order->tableId ? Json(*order->tableId) : Json(nullptr)},
          {"status", order->status},
          {"kot_id", kot ? (*kot)["id"] : Json(nullptr)},
          {"subtotal", subtotalOf({*order})},
          {"grand_total", totals.grandTotal}};
}

}  // namespace

// Validates the body, answers a repeated batch, checks the table, prices the lines and then
// writes. All four inserts and updates share one transaction, so an order is not left without its
// lines or KOT.
ApiReply createOrder(App& app, const ApiRequest& request) {
  BodyReader in(request.body);
  const std::string orderType = in.optionalText("order_type").value_or("dine_in");
  const auto tableId = in.optionalInteger("table_id", 1, INT64_MAX);
  const auto localId = in.optionalText("local_id");
  const auto installationId = in.optionalText("installation_id");
  const Json* items = in.list("items");
  if (in.ok() && !knownOrderType(orderType)) {
    in.fail("The field 'order_type' must be dine_in, takeaway or delivery.");
  }
  // An absent id passes. One that is sent must hold more than blanks and be at most 64 bytes long;
  // it is then stored untrimmed, exactly as sent.
  const auto checkId = [&in](const char* field, const std::optional<std::string>& value) {
    if (in.ok() && value && (trim(*value).empty() || value->size() > kMaxIdLength))
      in.fail(std::string("The field '") + field + "' must be a short, non-empty text.");
  };
  checkId("local_id", localId);
  checkId("installation_id", installationId);
  if (!in.ok())
    return failure(422, in.error());
  // A till that sends no installation id is one more installation of its own.
  const std::string installation = installationId.value_or("");

  Tx tx(app.db);
  if (localId && app.extensions.batchDedupe) {
    // The same batch sent again (its first reply was lost): answer with what it created.
    const auto existing =
        app.db.row("SELECT id FROM orders WHERE installation_id = ? AND local_id = ?",
                   {installation, *localId});
    if (existing) {
      return success(
          "Order already received.",
          {{"duplicate", true}, {"order", orderRef(app.db, (*existing)["id"].get<int64_t>())}});
    }
  }
  // The table and menu checks come after the repeat check, so a batch that was already accepted
  // gets its answer even if its table or an item has been deleted since.
  if (orderType == "dine_in" && !tableId) {
    return failure(422, "A dine-in order needs a 'table_id'.");
  }
  if (tableId &&
      !app.db.row("SELECT 1 FROM dining_tables WHERE id = ? AND is_deleted = 0", {*tableId})) {
    return failure(422, "Unknown table " + std::to_string(*tableId) + ".");
  }
  // All lines are priced before the first insert, so one bad line refuses the whole batch with
  // nothing written.
  std::vector<PricedLine> lines;
  for (size_t i = 0; i < items->size(); ++i) {
    std::string error;
    auto line = priceLine(app.db, (*items)[i], i, error);
    if (!line)
      return failure(422, error);
    lines.push_back(std::move(*line));
  }

  app.db.run(
      "INSERT INTO orders (local_id, installation_id, table_id, order_type) VALUES (?, ?, ?, ?)",
      {localId ? SqlValue(*localId) : SqlValue(nullptr), installation,
       tableId ? SqlValue(*tableId) : SqlValue(nullptr), orderType});
  // Read before the next insert, which would change it. The order number is built from this id, so
  // it can only be set by a second statement: id 7 becomes ORD-000007.
  const int64_t orderId = app.db.lastInsertId();
  app.db.run("UPDATE orders SET order_no = printf('ORD-%06d', id) WHERE id = ?", {orderId});
  for (const auto& line : lines) {
    app.db.run(
        "INSERT INTO order_items (order_id, item_id, variant_id, item_name, quantity, price, "
        "special_instructions) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {orderId, line.itemId, line.variantId ? SqlValue(*line.variantId) : SqlValue(nullptr),
         line.name, line.quantity, line.price,
         line.note ? SqlValue(*line.note) : SqlValue(nullptr)});
  }
  app.db.run("INSERT INTO kots (order_id) VALUES (?)", {orderId});
  // Needs the line and KOT rows above, or the summary would show no amount and a null kot_id.
  const Json order = orderRef(app.db, orderId);
  tx.commit();
  return success("Order placed.", {{"order", order}}, 201);
}

// Removes one line of an open order. The line is looked up together with its order id, so the
// later delete by line id alone cannot touch another order.
ApiReply deleteOrderLine(App& app, const ApiRequest& request) {
  const int64_t orderId = request.ids.at(0);
  const int64_t lineId = request.ids.at(1);
  Tx tx(app.db);
  const auto order = loadOrder(app.db, orderId);
  if (!order)
    return failure(404, "Order not found.");
  if (!app.db.row("SELECT 1 FROM order_items WHERE id = ? AND order_id = ?", {lineId, orderId})) {
    return failure(404, "This line is not part of the order.");
  }
  if (order->status != "open")
    return failure(409, "This order is already settled.");
  app.db.run("DELETE FROM order_items WHERE id = ?", {lineId});
  // The order was loaded before the delete, so a size of 1 means the line just removed was its
  // last. With cancelEmptied off the order stays open without lines, and the payment handlers
  // refuse to settle it.
  if (order->lines.size() == 1 && app.extensions.cancelEmptied) {
    // An order without lines is no longer open: it leaves the table's bill.
    app.db.run("UPDATE orders SET status = 'cancelled' WHERE id = ?", {orderId});
    app.db.run("UPDATE kots SET status = 'cancelled' WHERE order_id = ?", {orderId});
  }
  tx.commit();
  return success("Item removed.");
}

// Reads the KOT and its order's current lines, so lines removed since the order was placed no
// longer appear. It writes nothing and therefore does not commit.
ApiReply printKot(App& app, const ApiRequest& request) {
  const int64_t kotId = request.ids.at(0);
  Tx tx(app.db);
  const auto kot = app.db.row(
      "SELECT id, order_id, strftime('%d-%m-%Y %H:%M', created_at, 'localtime') AS time "
      "FROM kots WHERE id = ?",
      {kotId});
  if (!kot)
    return failure(404, "KOT not found.");
  const auto order = loadOrder(app.db, (*kot)["order_id"].get<int64_t>());
  KotText text;
  text.kotNumber = kotId;
  text.orderNo = order->orderNo;
  text.orderType = order->orderType;
  text.tableLabel = tableLabel(tableRef(app.db, order->tableId), order->orderType);
  text.time = (*kot)["time"].get<std::string>();
  text.lines = order->lines;
  return {200, Json(buildKotText(text))};
}

}  // namespace pelmora::demo
