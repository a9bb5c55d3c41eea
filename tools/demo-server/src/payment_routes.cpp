// Bill endpoints: running bills of tables and orders, their printed texts, and settling a bill
// with discount, GST and payment: exactly the orders a payment names and once per payment key,
// where those extensions are on.
#include <cmath>
#include <set>

#include "bills.h"
#include "body_reader.h"
#include "payment_request.h"
#include "printed_texts.h"
#include "routes.h"

namespace pelmora::demo {
namespace {

// The till's amount due and the server's are whole rupees; anything closer is the same amount.
constexpr double kPaisaSlack = 0.005;

// Joins the lines of several orders in the order given, without merging equal items: the same dish
// in two batches stays two lines.
std::vector<OrderLine> linesOf(const std::vector<Order>& orders) {
  std::vector<OrderLine> lines;
  for (const auto& order : orders)
    lines.insert(lines.end(), order.lines.begin(), order.lines.end());
  return lines;
}

// The bill's line saying what it is for: the table if there is one, otherwise the order's type and
// number. Callers pass a JSON null for no table.
std::string whereLine(const Json& table, const Order& first) {
  if (table.is_object())
    return "Table " + tableLabel(table, first.orderType);
  return "Ref: " + orderTypeLabel(first.orderType) + " #" + first.orderNo;
}

std::string localNow(Db& db) {
  return (*db.row("SELECT strftime('%d-%m-%Y %H:%M', 'now', 'localtime') AS t"))["t"];
}

// Text of a bill that is not settled yet, so it shows no discount and no payment. The orders must
// not be empty, as the first one supplies the order type and reference; printTableBill checks this
// before calling.
std::string runningBillText(App& app, const std::vector<Order>& orders, const Json& table) {
  BillText text;
  text.heading = "*** RUNNING BILL ***";
  text.facts = {"Date: " + localNow(app.db),
                "Order type: " + orderTypeLabel(orders.front().orderType),
                whereLine(table, orders.front())};
  text.lines = linesOf(orders);
  text.subtotal = subtotalOf(orders);
  text.totals = computeBillTotals(text.subtotal, 0, DiscountType::Fixed);
  return buildBillText(app.restaurant, text);
}

// Settles `orders` in one transaction: payment row, orders paid, KOTs served, the table free.
ApiReply settle(App& app, Tx& tx, const PaymentInput& input, const std::vector<Order>& orders,
                const Json& table) {
  // The amounts come from the stored lines, not from the request. The till's own figure is only
  // compared with the result.
  const double subtotal = subtotalOf(orders);
  const BillTotals totals = computeBillTotals(subtotal, input.discountInput, input.discountType);
  const double due = amountDue(totals.grandTotal);
  // Refuses when the till took money for a different bill, for example because a line was removed
  // meanwhile. With a grand total of 236.25 the due is 237, so a stated 237 passes and 236 does
  // not. This comes before the check on the money paid, so a changed bill is reported as such and
  // not as an underpayment.
  if (input.amountDue && std::abs(*input.amountDue - due) > kPaisaSlack) {
    return failure(409, "The bill has changed: \u20B9" + formatWholeRupees(due) +
                            " is due for these orders, not \u20B9" +
                            formatWholeRupees(*input.amountDue) + ". Nothing was settled.");
  }
  // Compared with the whole-rupee due, not the grand total: for 236.25 a payment of 236.50 is
  // still too little.
  if (input.amountPaid < due) {
    return failure(422, "Amount paid \u20B9" + formatMoney(input.amountPaid) +
                            " is less than the amount due \u20B9" + formatWholeRupees(due) + ".");
  }
  // Change is counted from the rounded-up due as well, so 300 paid against 237 gives 63.
  const double change = input.amountPaid - due;
  const Order& first = orders.front();
  auto opt = [](const std::optional<std::string>& t) {
    return t ? SqlValue(*t) : SqlValue(nullptr);
  };
  // The order_id column is filled only when one order is paid. For a joint payment it is NULL, and
  // the orders point to the payment through their own payment_id. Order type and first_order_at
  // come from the first order in the list.
  app.db.run(
      "INSERT INTO payments (table_id, order_id, order_type, payment_method, amount_paid, subtotal,"
      " discount_type, discount_input, discount_amount, taxable_amount, tax_amount, sgst, cgst,"
      " grand_total, amount_due, change_amount, customer_name, customer_phone, notes,"
      " first_order_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {table.is_object() ? SqlValue(table["id"].get<int64_t>()) : SqlValue(nullptr),
       orders.size() == 1 ? SqlValue(first.id) : SqlValue(nullptr),
       first.orderType,
       input.method,
       input.amountPaid,
       subtotal,
       std::string(input.discountType == DiscountType::Percentage ? "percentage" : "fixed"),
       input.discountInput,
       totals.discount,
       totals.taxable,
       totals.taxAmount,
       totals.sgst,
       totals.cgst,
       totals.grandTotal,
       due,
       change,
       opt(input.customerName),
       opt(input.customerPhone),
       opt(input.notes),
       first.createdAt});
  // Taken before any other insert. The bill number is derived from it, id 12 giving B-000012, and
  // every later step of the settlement refers to it.
  const int64_t paymentId = app.db.lastInsertId();
  app.db.run("UPDATE payments SET bill_no = printf('B-%06d', id) WHERE id = ?", {paymentId});
  for (const auto& order : orders) {
    app.db.run("UPDATE orders SET status = 'paid', payment_id = ? WHERE id = ?",
               {paymentId, order.id});
    // Only KOTs still marked ordered become served; one with another status, such as cancelled,
    // keeps it.
    app.db.run("UPDATE kots SET status = 'served' WHERE order_id = ? AND status = 'ordered'",
               {order.id});
  }
  // Reads the number and time back from the row, so the printed invoice carries exactly what the
  // database recorded.
  const Json payment = *app.db.row(
      "SELECT bill_no, strftime('%d-%m-%Y %H:%M', created_at, 'localtime') AS time "
      "FROM payments WHERE id = ?",
      {paymentId});
  const std::string billNo = payment["bill_no"];

  BillText text;
  text.heading = "*** TAX INVOICE ***";
  text.facts = {"Bill No: " + billNo, "Date: " + payment["time"].get<std::string>(),
                "Order type: " + orderTypeLabel(first.orderType), whereLine(table, first)};
  text.lines = linesOf(orders);
  text.subtotal = subtotal;
  text.totals = totals;
  // The label repeats the cap that computeBillTotals applies: an input of 150 percent is printed
  // as 100%, which is what was deducted.
  text.discountLabel = input.discountType == DiscountType::Percentage
                           ? "Discount (" + formatPlain(std::min(input.discountInput, 100.0)) + "%)"
                           : "Discount";
  text.paid = PaidPart{paymentMethodLabel(input.method), input.amountPaid, change,
                       input.customerName.value_or(""), input.customerPhone.value_or("")};
  const std::string thermal = buildBillText(app.restaurant, text);
  // The text contains the bill number, so it can only be stored after the row exists.
  // printOrderBill later returns this copy instead of building a new one.
  app.db.run("UPDATE payments SET thermal_bill = ? WHERE id = ?", {thermal, paymentId});
  ApiReply settled = success("Bill settled.", {{"payment_id", paymentId},
                                               {"bill_no", billNo},
                                               {"subtotal", subtotal},
                                               {"discount_amount", totals.discount},
                                               {"taxable_amount", totals.taxable},
                                               {"tax_amount", totals.taxAmount},
                                               {"sgst", totals.sgst},
                                               {"cgst", totals.cgst},
                                               {"grand_total", totals.grandTotal},
                                               {"amount_due", due},
                                               {"amount_paid", input.amountPaid},
                                               {"change_amount", change},
                                               {"thermal_bill", thermal}});
  // Stored before the commit and in the same transaction, so a key is on record exactly when its
  // payment is. Saved afterwards, a crash in between would leave a payment that a repeat could not
  // recognise.
  if (input.idempotencyKey) {
    app.db.run("INSERT INTO payment_keys (key, payment_id, reply) VALUES (?, ?, ?)",
               {*input.idempotencyKey, paymentId, settled.body.dump()});
  }
  tx.commit();
  return settled;
}

// The answer a payment key was first settled with. Refusals are not kept: they settle nothing,
// so the same payment may be sent again once what it names is in place.
std::optional<ApiReply> firstAnswer(Db& db, const PaymentInput& input) {
  // A payment without a key is treated as new each time.
  if (!input.idempotencyKey)
    return std::nullopt;
  const auto row = db.row("SELECT reply FROM payment_keys WHERE key = ?", {*input.idempotencyKey});
  if (!row)
    return std::nullopt;
  return ApiReply{200, Json::parse((*row)["reply"].get<std::string>())};
}

std::string refusal(const std::string& what) {
  return what + " Nothing was settled.";
}

// Exactly the orders the payment names, each an open order of the table; a refusal when one is
// not.
std::optional<std::vector<Order>> namedOrders(Db& db, const PaymentInput& input, int64_t tableId,
                                              ApiReply& refused) {
  // The set merges both ways of naming and drops duplicates, so an order named by id and by batch
  // is charged once: ids 7 and 5 plus a batch that is order 7 give 5 and 7. It also sorts by id,
  // which makes the lowest id the first order in settle().
  const std::vector<int64_t> named = input.orderIds.value_or(std::vector<int64_t>{});
  std::set<int64_t> ids(named.begin(), named.end());
  for (const auto& localId : input.localIds.value_or(std::vector<std::string>{})) {
    // Batch ids are unique only within a till, so the lookup needs the installation as well. The
    // table is part of it too, which keeps batches of other tables out.
    const auto row =
        db.row("SELECT id FROM orders WHERE installation_id = ? AND local_id = ? AND table_id = ?",
               {input.installationId, localId, tableId});
    // One missing batch refuses the whole payment; the orders that were found are not settled on
    // their own.
    if (!row) {
      refused = failure(409, refusal("Batch " + localId + " has not reached the server yet."));
      return std::nullopt;
    }
    ids.insert((*row)["id"].get<int64_t>());
  }
  // Reached when the lists were sent but are empty. settle() reads the first order, so it must not
  // be called with none.
  if (ids.empty()) {
    refused = failure(422, "The payment names no orders.");
    return std::nullopt;
  }
  std::vector<Order> orders;
  for (const int64_t id : ids) {
    auto order = loadOrder(db, id);
    // Ids sent directly have not been checked against the table yet, so every order is tested
    // here, including those found by batch. The null test comes first because the others read the
    // order. An order emptied of its lines may still be open and is refused as well.
    if (!order || order->tableId != tableId || order->status != "open" || order->lines.empty()) {
      const std::string name = order ? order->orderNo : "Order " + std::to_string(id);
      refused = failure(409, refusal(name + " is not an open order of this bill."));
      return std::nullopt;
    }
    orders.push_back(std::move(*order));
  }
  return orders;
}

// Gives JSON null for a deleted or unknown table, which the table handlers answer with 404. The
// order handlers do not use it, so an order's bill does not depend on its table still being in
// use.
Json liveTableRef(Db& db, int64_t tableId) {
  const auto row =
      db.row("SELECT id, table_number, name FROM dining_tables WHERE id = ? AND is_deleted = 0",
             {tableId});
  return row ? *row : Json(nullptr);
}

// Bill of one order in whatever state it is. Once paid, the amounts are taken from the payment
// row, since a discount given at settlement is recorded there and not in the order.
Json orderBillJson(App& app, const Order& order) {
  Json bill = billJson({order}, tableRef(app.db, order.tableId), app.restaurant,
                       app.extensions.billLocalIds);
  bill["order_type"] = order.orderType;
  bill["order"] = {{"id", order.id}, {"order_no", order.orderNo}, {"order_type", order.orderType}};
  bill["status"] = order.status;
  if (order.paymentId) {
    const Json paid = *app.db.row(
        "SELECT discount_amount, tax_amount, sgst, cgst, grand_total FROM payments WHERE id = ?",
        {*order.paymentId});
    // The column names double as reply fields, so a column added to the query above shows up in
    // the reply.
    for (const auto& [key, value] : paid.items())
      bill[key] = value;
  }
  return bill;
}

}  // namespace

// A table with nothing open is still answered with 200 and a bill over an empty list, whereas
// printTableBill refuses it.
ApiReply tableBill(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const Json table = liveTableRef(app.db, request.ids.at(0));
  if (table.is_null())
    return failure(404, "Table not found.");
  return {200, billJson(openOrdersOfTable(app.db, request.ids.at(0)), table, app.restaurant,
                        app.extensions.billLocalIds)};
}

ApiReply orderBill(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const auto order = loadOrder(app.db, request.ids.at(0));
  if (!order)
    return failure(404, "Order not found.");
  return {200, orderBillJson(app, *order)};
}

ApiReply printTableBill(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const Json table = liveTableRef(app.db, request.ids.at(0));
  if (table.is_null())
    return failure(404, "Table not found.");
  const auto orders = openOrdersOfTable(app.db, request.ids.at(0));
  if (orders.empty())
    return failure(422, "This table has no open orders.");
  return {200, Json(runningBillText(app, orders, table))};
}

// A paid order gets its stored invoice, so a reprint matches the first print. If it was paid
// together with others, that is the joint invoice. An open order gets a fresh running bill.
ApiReply printOrderBill(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const auto order = loadOrder(app.db, request.ids.at(0));
  if (!order)
    return failure(404, "Order not found.");
  if (order->paymentId) {
    const Json paid =
        *app.db.row("SELECT thermal_bill FROM payments WHERE id = ?", {*order->paymentId});
    if (paid["thermal_bill"].is_string())
      return {200, paid["thermal_bill"]};
  }
  // Also catches a paid order whose payment holds no stored text, and a cancelled one.
  if (order->status != "open")
    return failure(422, "This order has no open bill.");
  return {200, Json(runningBillText(app, {*order}, tableRef(app.db, order->tableId)))};
}

// Settles a table's bill: read the request, answer a repeated key, find the table, choose the
// orders, settle. The transaction is opened before the key lookup and passed on to settle(), which
// commits it; the refusals return without a commit.
ApiReply processTableBill(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readPayment(request.body, app.extensions, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  // Must come before the orders are looked up. On a repeat they are already paid, so the checks
  // below would refuse a payment that in fact went through.
  if (auto first = firstAnswer(app.db, *input))
    return *first;
  const int64_t tableId = request.ids.at(0);
  const Json table = liveTableRef(app.db, tableId);
  if (table.is_null())
    return failure(404, "Table not found.");
  // Without names everything open on the table is paid, including a batch that arrived after the
  // cashier saw the bill, unless a stated amount due stops it in settle().
  if (!input->namesOrders()) {
    const auto orders = openOrdersOfTable(app.db, tableId);
    if (orders.empty())
      return failure(422, "This table has no open orders to bill.");
    return settle(app, tx, *input, orders, table);
  }
  ApiReply refused;
  const auto orders = namedOrders(app.db, *input, tableId, refused);
  if (!orders)
    return refused;
  return settle(app, tx, *input, *orders, table);
}

// Settles a single order, with or without a table. The steps follow processTableBill, but the
// order comes from the path, so names in the request can only confirm it.
ApiReply processOrderBill(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readPayment(request.body, app.extensions, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  if (auto first = firstAnswer(app.db, *input))
    return *first;
  const auto order = loadOrder(app.db, request.ids.at(0));
  if (!order)
    return failure(404, "Order not found.");
  // True only for a list holding exactly this id and no batch ids. For order 7 the list 7 matches,
  // while 7 and 8, or 7 given twice, do not. A request that names nothing skips the refusal below.
  const bool namesThisOrder = input->orderIds == std::vector<int64_t>{order->id} &&
                              (!input->localIds || input->localIds->empty());
  if (input->namesOrders() && !namesThisOrder) {
    return failure(409, refusal("This payment names other orders than " + order->orderNo + "."));
  }
  // A server without named payments has no refusal of its own for this: nothing is open to bill.
  if (order->status == "paid" && app.extensions.namedPayments)
    return failure(409, "This order is already settled.");
  // Takes in cancelled orders, open ones without lines and, with named payments off, paid ones
  // too. What passes is open and has at least one line to charge.
  if (order->status != "open" || order->lines.empty()) {
    return failure(422, "This order has nothing to bill.");
  }
  return settle(app, tx, *input, {*order}, tableRef(app.db, order->tableId));
}

}  // namespace pelmora::demo
