// Bill endpoints: running bills of tables and orders, their printed texts, and settling a bill
// with discount, GST and payment.
#include "bills.h"
#include "body_reader.h"
#include "printed_texts.h"
#include "routes.h"

namespace pelmora::demo {
namespace {

constexpr double kMaxAmount = 100000000;
constexpr size_t kMaxTextLength = 500;

bool knownMethod(const std::string& method) {
  return method == "cash" || method == "card" || method == "digital_wallet" || method == "online" ||
         method == "other";
}

struct PaymentInput {
  std::string method;
  double amountPaid = 0;
  std::optional<std::string> notes;
  std::optional<std::string> customerName;
  std::optional<std::string> customerPhone;
  DiscountType discountType = DiscountType::Fixed;
  double discountInput = 0;
};

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text)
    text = trim(*text);
  if (text && text->empty())
    text.reset();
  return text;
}

std::optional<PaymentInput> readPayment(const ApiRequest& request, std::string& error) {
  BodyReader in(request.body);
  PaymentInput input;
  input.method = in.text("payment_method");
  input.amountPaid = in.number("amount_paid", 0, kMaxAmount);
  input.notes = nonEmpty(in.optionalText("notes"));
  input.customerName = nonEmpty(in.optionalText("customer_name"));
  input.customerPhone = nonEmpty(in.optionalText("customer_phone"));
  const std::string type = in.optionalText("discount_type").value_or("fixed");
  // A negative discount counts as none, as on the till's own screen.
  input.discountInput = in.optionalNumber("discount_amount", -kMaxAmount, kMaxAmount).value_or(0);
  if (in.ok() && !knownMethod(input.method)) {
    in.fail("The field 'payment_method' must be cash, card, digital_wallet, online or other.");
  }
  if (in.ok() && type != "fixed" && type != "percentage") {
    in.fail("The field 'discount_type' must be fixed or percentage.");
  }
  for (const auto* text : {&input.notes, &input.customerName, &input.customerPhone}) {
    if (in.ok() && *text && (*text)->size() > kMaxTextLength)
      in.fail("A text field is too long.");
  }
  if (!in.ok()) {
    error = in.error();
    return std::nullopt;
  }
  input.discountType = type == "percentage" ? DiscountType::Percentage : DiscountType::Fixed;
  return input;
}

std::vector<OrderLine> linesOf(const std::vector<Order>& orders) {
  std::vector<OrderLine> lines;
  for (const auto& order : orders)
    lines.insert(lines.end(), order.lines.begin(), order.lines.end());
  return lines;
}

std::string whereLine(const Json& table, const Order& first) {
  if (table.is_object())
    return "Table " + tableLabel(table, first.orderType);
  return "Ref: " + orderTypeLabel(first.orderType) + " #" + first.orderNo;
}

std::string localNow(Db& db) {
  return (*db.row("SELECT strftime('%d-%m-%Y %H:%M', 'now', 'localtime') AS t"))["t"];
}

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
  const double subtotal = subtotalOf(orders);
  const BillTotals totals = computeBillTotals(subtotal, input.discountInput, input.discountType);
  const double due = amountDue(totals.grandTotal);
  if (input.amountPaid < due) {
    return failure(422, "Amount paid \u20B9" + formatMoney(input.amountPaid) +
                            " is less than the amount due \u20B9" + formatWholeRupees(due) + ".");
  }
  const double change = input.amountPaid - due;
  const Order& first = orders.front();
  auto opt = [](const std::optional<std::string>& t) {
    return t ? SqlValue(*t) : SqlValue(nullptr);
  };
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
  const int64_t paymentId = app.db.lastInsertId();
  app.db.run("UPDATE payments SET bill_no = printf('B-%06d', id) WHERE id = ?", {paymentId});
  for (const auto& order : orders) {
    app.db.run("UPDATE orders SET status = 'paid', payment_id = ? WHERE id = ?",
               {paymentId, order.id});
    app.db.run("UPDATE kots SET status = 'served' WHERE order_id = ? AND status = 'ordered'",
               {order.id});
  }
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
  text.discountLabel = input.discountType == DiscountType::Percentage
                           ? "Discount (" + formatPlain(std::min(input.discountInput, 100.0)) + "%)"
                           : "Discount";
  text.paid = PaidPart{paymentMethodLabel(input.method), input.amountPaid, change,
                       input.customerName.value_or(""), input.customerPhone.value_or("")};
  const std::string thermal = buildBillText(app.restaurant, text);
  app.db.run("UPDATE payments SET thermal_bill = ? WHERE id = ?", {thermal, paymentId});
  tx.commit();
  return success("Bill settled.", {{"payment_id", paymentId},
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
}

Json liveTableRef(Db& db, int64_t tableId) {
  const auto row =
      db.row("SELECT id, table_number, name FROM dining_tables WHERE id = ? AND is_deleted = 0",
             {tableId});
  return row ? *row : Json(nullptr);
}

Json orderBillJson(App& app, const Order& order) {
  Json bill = billJson({order}, tableRef(app.db, order.tableId), app.restaurant);
  bill["order_type"] = order.orderType;
  bill["order"] = {{"id", order.id}, {"order_no", order.orderNo}, {"order_type", order.orderType}};
  bill["status"] = order.status;
  if (order.paymentId) {
    const Json paid = *app.db.row(
        "SELECT discount_amount, tax_amount, sgst, cgst, grand_total FROM payments WHERE id = ?",
        {*order.paymentId});
    for (const auto& [key, value] : paid.items())
      bill[key] = value;
  }
  return bill;
}

}  // namespace

ApiReply tableBill(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const Json table = liveTableRef(app.db, request.ids.at(0));
  if (table.is_null())
    return failure(404, "Table not found.");
  return {200, billJson(openOrdersOfTable(app.db, request.ids.at(0)), table, app.restaurant)};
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
  if (order->status != "open")
    return failure(422, "This order has no open bill.");
  return {200, Json(runningBillText(app, {*order}, tableRef(app.db, order->tableId)))};
}

ApiReply processTableBill(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readPayment(request, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  const Json table = liveTableRef(app.db, request.ids.at(0));
  if (table.is_null())
    return failure(404, "Table not found.");
  const auto orders = openOrdersOfTable(app.db, request.ids.at(0));
  if (orders.empty())
    return failure(422, "This table has no open orders to bill.");
  return settle(app, tx, *input, orders, table);
}

ApiReply processOrderBill(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readPayment(request, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  const auto order = loadOrder(app.db, request.ids.at(0));
  if (!order)
    return failure(404, "Order not found.");
  if (order->status == "paid")
    return failure(409, "This order is already settled.");
  if (order->status != "open" || order->lines.empty()) {
    return failure(422, "This order has nothing to bill.");
  }
  return settle(app, tx, *input, {*order}, tableRef(app.db, order->tableId));
}

}  // namespace pelmora::demo
