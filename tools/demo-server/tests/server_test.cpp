// The demo billing server as the till meets it: real binary, real HTTP on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "server_process.h"
#include "test_client.h"

namespace pelmora::demo {
namespace {

using testing::Client;
using testing::Json;
using testing::kApi;
using testing::Reply;
using testing::ServerProcess;

// Drives the server over HTTP and checks both the replies and what was stored. Tests on this
// fixture share one server process, started once for the suite, so `SetUp` resets its data and
// signs in again before each of them. A typical test places orders through `order`, acts on them
// through `api`, then compares `state()` snapshots or the request log from the `/__test`
// endpoints. The `DemoServerProcess` tests at the end start servers of their own, because they
// stop the process or need different flags.
class DemoServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess;
    ASSERT_TRUE(server_->start({"--test-control"})) << server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The reset comes first because many tests expect their own order at index 0 of the state. It is
  // sent before any token is set, as the test control asks for none.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    client_ = std::make_unique<Client>(server_->port());
    ASSERT_EQ(client_->call("POST", "/__test/reset").status, 200);
    const Reply login = client_->call(
        "POST", kApi + "/login", Json{{"email", "cashier@pelmora.test"}, {"password", "demo1234"}});
    ASSERT_EQ(login.status, 200);
    client_->setToken(login.body["token"]);
  }

  Client& api() { return *client_; }

  // Lets a test choose its own price, so the expected figures don't hang on the built-in menu.
  // Returns the new item's id for use in an order.
  int64_t addItem(double price) {
    const Reply r = api().call(
        "POST", kApi + "/items",
        Json{{"name", "Test Dish"}, {"price", price}, {"category_id", 1}, {"sort_order", 0}});
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body["item"]["id"];
  }

  Reply order(const Json& body) { return api().call("POST", kApi + "/orders", body); }

  Json state() { return api().call("GET", "/__test/state").body; }

  static ServerProcess* server_;
  std::unique_ptr<Client> client_;
};

ServerProcess* DemoServer::server_ = nullptr;

TEST_F(DemoServer, SignInIssuesATokenAndEveryOtherEndpointRequiresIt) {
  // A separate client is needed because the fixture's own already carries a token from `SetUp`.
  // This one never gets a token set, even after its successful login, so the requests in the loop
  // below go out without one.
  Client anonymous(server_->port());
  const Reply wrong = anonymous.call("POST", kApi + "/login",
                                     Json{{"email", "cashier@pelmora.test"}, {"password", "nope"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_TRUE(wrong.body["message"].is_string());

  const Reply good = anonymous.call(
      "POST", kApi + "/login", Json{{"email", "cashier@pelmora.test"}, {"password", "demo1234"}});
  ASSERT_EQ(good.status, 200);
  EXPECT_EQ(good.body["user"]["role"], "cashier");
  EXPECT_TRUE(good.body["user"]["name"].is_string());
  const std::string token = good.body["token"];
  EXPECT_GE(token.size(), 32u);

  for (const char* path : {"/tables", "/categories", "/items", "/today-summary"}) {
    const Reply refused = anonymous.call("GET", kApi + path);
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_TRUE(refused.body["message"].is_string()) << path;
  }
  // Goes through the raw HTTP client to send a single chosen header, so each way of passing the
  // token is proved on its own.
  auto withHeader = [&](const char* name, const std::string& value) {
    return anonymous.raw().Get(kApi + "/tables", {{name, value}})->status;
  };
  EXPECT_EQ(withHeader("Authorization", "Bearer " + token), 200);
  EXPECT_EQ(withHeader("X-API-Key", token), 200);
  EXPECT_EQ(withHeader("Authorization", "Bearer not-a-token"), 401);
}

// Follows one order of 525 from the kitchen text to the day's summary. Before payment it stands at
// 525 plus 26.25 tax, or 551.25. A 10% discount at payment leaves 472.5, tax 23.63 and a total of
// 496.13, which is collected as 497.
TEST_F(DemoServer, AnOrderBatchRunsThroughBillTextsAndPayment) {
  const int64_t dish = addItem(525);
  const Reply placed = order({{"table_id", 1},
                              {"order_type", "dine_in"},
                              {"items", {{{"item_id", dish}, {"quantity", 1}}}},
                              {"local_id", "offline-1700000000000"}});
  ASSERT_EQ(placed.status, 201) << placed.body.dump();
  EXPECT_EQ(placed.body["success"], true);
  const int64_t orderId = placed.body["order"]["id"];
  const int64_t kotId = placed.body["order"]["kot_id"];

  const Json table = api().call("GET", kApi + "/tables").body["tables"][0];
  EXPECT_EQ(table["has_orders"], true);
  EXPECT_EQ(table["status"], "occupied");
  // The running total already includes tax: 525 + 26.25.
  EXPECT_DOUBLE_EQ(table["running_total"].get<double>(), 551.25);

  const Json bill = api().call("GET", kApi + "/tables/1/bill").body;
  ASSERT_EQ(bill["line_items"].size(), 1u);
  EXPECT_EQ(bill["line_items"][0]["order_id"], orderId);
  EXPECT_TRUE(bill["line_items"][0]["order_item_id"].is_number_integer());
  EXPECT_DOUBLE_EQ(bill["subtotal"].get<double>(), 525);
  EXPECT_DOUBLE_EQ(bill["tax_amount"].get<double>(), 26.25);
  EXPECT_DOUBLE_EQ(bill["grand_total"].get<double>(), 551.25);
  EXPECT_EQ(bill["table"]["table_number"], "T-01");
  EXPECT_EQ(bill["order_type"], "dine_in");
  EXPECT_TRUE(bill["restaurant_billing"]["name"].is_string());

  const Reply kot = api().call("GET", kApi + "/kots/" + std::to_string(kotId) + "/print");
  ASSERT_TRUE(kot.body.is_string());
  const std::string kotText = kot.body;
  EXPECT_NE(kotText.find("1 x Test Dish\n"), std::string::npos) << kotText;
  // The printed text must use bare line feeds, with no carriage returns.
  EXPECT_EQ(kotText.find('\r'), std::string::npos);
  const Reply running = api().call("GET", kApi + "/tables/1/print-thermal");
  ASSERT_TRUE(running.body.is_string());
  EXPECT_NE(running.body.get<std::string>().find("TOTAL: \u20B9551.25\n"), std::string::npos);

  const Reply paid = api().call("POST", kApi + "/tables/1/process-bill",
                                Json{{"payment_method", "cash"},
                                     {"amount_paid", 500},
                                     {"notes", "Corvane Desk - Table T-01"},
                                     {"discount_type", "percentage"},
                                     {"discount_amount", 10}});
  ASSERT_EQ(paid.status, 200) << paid.body.dump();
  EXPECT_DOUBLE_EQ(paid.body["grand_total"].get<double>(), 496.13);
  // Change is counted from the rounded amount due and not from the total: 500 - 497 = 3.
  EXPECT_DOUBLE_EQ(paid.body["change_amount"].get<double>(), 3);
  const std::string receipt = paid.body["thermal_bill"];
  // The receipt uses the Unicode minus sign U+2212 in front of the rupee sign, not an ASCII
  // hyphen, so the match must spell both as escapes.
  EXPECT_NE(receipt.find("Discount (10%): \u2212\u20B952.50\n"), std::string::npos) << receipt;
  // The two halves differ by a paisa because together they must make the tax of 23.63.
  EXPECT_NE(receipt.find("SGST 2.5%: \u20B911.82\nCGST 2.5%: \u20B911.81\n"), std::string::npos);
  EXPECT_NE(receipt.find("TOTAL: \u20B9496.13\n"), std::string::npos);

  const Json after = api().call("GET", kApi + "/tables").body["tables"][0];
  EXPECT_EQ(after["has_orders"], false);
  EXPECT_EQ(after["status"], "available");
  EXPECT_DOUBLE_EQ(api().call("GET", kApi + "/tables/1/bill").body["grand_total"].get<double>(), 0);
  // The first payment closed the order, so a second one finds nothing to bill and gets 422.
  EXPECT_EQ(api()
                .call("POST", kApi + "/tables/1/process-bill",
                      Json{{"payment_method", "cash"}, {"amount_paid", 500}})
                .status,
            422);

  // The drawer holds the ₹497 collected, not the grand total of ₹496.13.
  const Json summary = api().call("GET", kApi + "/today-summary").body;
  EXPECT_DOUBLE_EQ(summary["today_total_sale"].get<double>(), 497);
  EXPECT_DOUBLE_EQ(summary["cash_in_drawer"].get<double>(), 497);
  ASSERT_EQ(summary["orders"].size(), 1u);
  EXPECT_DOUBLE_EQ(summary["orders"][0]["grand_total"].get<double>(), 496.13);
  ASSERT_EQ(summary["kots"].size(), 1u);
  // Nothing here marks the kitchen ticket as served; settling the bill does it.
  EXPECT_EQ(summary["kots"][0]["status"], "served");
  EXPECT_EQ(summary["kots"][0]["items_count"], 1);
}

TEST_F(DemoServer, SettledFiguresAgreeWithTheTillsArithmetic) {
  struct Case {
    double price;
    const char* discountType;
    double discount;
    double tax, sgst, cgst, grand, due;
  };
  // Fourth row: 100 less 10 is 90, tax is 4.5, the total 94.5, and the due is rounded up to 95. A
  // whole total such as 105 stays as it is.
  const Case cases[] = {
      {525, "fixed", 0, 26.25, 13.13, 13.12, 551.25, 552},
      {23, "fixed", 0, 1.15, 0.57, 0.58, 24.15, 25},
      {100, "fixed", 0, 5, 2.5, 2.5, 105, 105},
      {100, "fixed", 10, 4.5, 2.25, 2.25, 94.5, 95},
      {525, "percentage", 10, 23.63, 11.82, 11.81, 496.13, 497},
      {97, "percentage", 12.5, 4.24, 2.12, 2.12, 89.12, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.price << " " << c.discountType << " " << c.discount);
    // Takeaway orders need no table, so each row is billed and settled through its own order path
    // without touching the others.
    const Reply placed = order({{"order_type", "takeaway"},
                                {"items", {{{"item_id", addItem(c.price)}, {"quantity", 1}}}}});
    ASSERT_EQ(placed.status, 201);
    const std::string orderPath =
        std::string(kApi)
            .append("/orders/")
            .append(std::to_string(placed.body["order"]["id"].get<int64_t>()));
    const Json bill = api().call("GET", orderPath + "/bill").body;
    EXPECT_EQ(bill["order"]["order_type"], "takeaway");
    EXPECT_DOUBLE_EQ(bill["subtotal"].get<double>(), c.price);
    // Pays exactly the expected due. A higher due on the server would refuse the payment and a
    // lower one would give change, so the zero change below confirms the figure.
    const Reply paid = api().call("POST", orderPath + "/process-bill",
                                  Json{{"payment_method", "card"},
                                       {"amount_paid", c.due},
                                       {"discount_type", c.discountType},
                                       {"discount_amount", c.discount}});
    ASSERT_EQ(paid.status, 200) << paid.body.dump();
    EXPECT_DOUBLE_EQ(paid.body["tax_amount"].get<double>(), c.tax);
    EXPECT_DOUBLE_EQ(paid.body["sgst"].get<double>(), c.sgst);
    EXPECT_DOUBLE_EQ(paid.body["cgst"].get<double>(), c.cgst);
    EXPECT_DOUBLE_EQ(paid.body["grand_total"].get<double>(), c.grand);
    EXPECT_DOUBLE_EQ(paid.body["amount_due"].get<double>(), c.due);
    EXPECT_DOUBLE_EQ(paid.body["change_amount"].get<double>(), 0);
  }
  // The day's figures add up what was collected (the amounts due), not the grand totals.
  const Json summary = api().call("GET", kApi + "/today-summary").body;
  // 552 + 25 + 105 + 95 + 497 + 90 = 1364. Payment was by card throughout, so the same sum appears
  // as non-cash and the drawer stays at zero.
  EXPECT_DOUBLE_EQ(summary["today_total_sale"].get<double>(), 1364);
  EXPECT_DOUBLE_EQ(summary["non_cash_payments"].get<double>(), 1364);
  EXPECT_DOUBLE_EQ(summary["cash_in_drawer"].get<double>(), 0);
}

TEST_F(DemoServer, ARepeatedBatchGetsTheOrderCreatedForItAndAddsNothing) {
  const Json batch = {{"table_id", 2},
                      {"order_type", "dine_in"},
                      {"items", {{{"item_id", 1}, {"quantity", 2}, {"variant_id", 1}}}},
                      {"local_id", "offline-1700000000123"}};
  const Reply first = order(batch);
  ASSERT_EQ(first.status, 201);
  const Reply again = order(batch);
  // The status tells a till which case it met: 201 for a new order, 200 for one that already
  // existed.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["success"], true);
  EXPECT_EQ(again.body["order"]["id"], first.body["order"]["id"]);
  EXPECT_EQ(again.body["order"]["kot_id"], first.body["order"]["kot_id"]);
  const Json s = state();
  EXPECT_EQ(s["orders"].size(), 1u);
  // A quantity of 2 stays on one line, so a second line here would mean that the repeat had been
  // added.
  EXPECT_EQ(s["order_items"].size(), 1u);
  EXPECT_EQ(s["kots"].size(), 1u);
  // Priced by the server from its own menu: the variant's price, the variant's name.
  EXPECT_DOUBLE_EQ(s["order_items"][0]["price"].get<double>(), 140);
  EXPECT_EQ(s["order_items"][0]["item_name"], "Paneer Tikka (Half)");
}

TEST_F(DemoServer, TillsConfirmingInTheSameMillisecondEachKeepTheirBatch) {
  // The same local id from two installations and from a till that sends none.
  Json batch = {{"table_id", 3},
                {"items", {{{"item_id", 5}, {"quantity", 1}}}},
                {"local_id", "offline-1700000000555"}};
  std::vector<Json> tills;
  for (const char* installation : {"till-a", "till-b", ""}) {
    Json own = batch;
    // The empty string only marks the till that sends no installation id. The field is left out
    // for it, since an empty value is refused, as the last loop shows.
    if (*installation != '\0')
      own["installation_id"] = installation;
    tills.push_back(own);
  }
  std::vector<Json> firstIds;
  // All three batches are placed before any is repeated, so each repeat has to be matched among
  // three orders that share a local id.
  for (const Json& own : tills) {
    const Reply placed = order(own);
    ASSERT_EQ(placed.status, 201) << own.dump() << placed.body.dump();
    firstIds.push_back(placed.body["order"]["id"]);
  }
  for (size_t i = 0; i < tills.size(); ++i) {
    const Reply repeat = order(tills[i]);
    EXPECT_EQ(repeat.status, 200) << tills[i].dump();
    EXPECT_EQ(repeat.body["order"]["id"], firstIds[i]) << tills[i].dump();
  }
  const Json s = state();
  ASSERT_EQ(s["orders"].size(), 3u);
  EXPECT_EQ(s["orders"][0]["installation_id"], "till-a");
  // A till that sent no installation id is stored with an empty one, which keeps it distinct from
  // the named tills.
  EXPECT_EQ(s["orders"][2]["installation_id"], "");
  EXPECT_EQ(s["kots"].size(), 3u);
  // The table's bill names each order's till, so a till can tell its own batches from the others'.
  const Json orders = api().call("GET", kApi + "/tables/3/bill").body["orders"];
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[1]["local_id"], "offline-1700000000555");
  EXPECT_EQ(orders[1]["installation_id"], "till-b");

  // Empty, blank, 65 characters long, or not a string: each is refused with 422 and adds no order.
  for (const Json& bad : {Json(""), Json("   "), Json(std::string(65, 'x')), Json(7)}) {
    Json refused = batch;
    refused["installation_id"] = bad;
    EXPECT_EQ(order(refused).status, 422) << bad.dump();
  }
  EXPECT_EQ(state()["orders"].size(), 3u);
}

// Table 1 gets two orders, with dues of 126 and 32, and table 2 gets one. Refused payments come
// first and must leave the state as it was; then one order is settled by name, repeated, and
// finally the rest of the table is paid without naming anything.
TEST_F(DemoServer, APaymentSettlesExactlyTheOrdersItNamesOnceOrNothing) {
  const auto place = [&](const Json& body) {
    const Reply r = order(body);
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body["order"]["id"].get<int64_t>();
  };
  const int64_t dosa = place({{"table_id", 1},
                              {"items", {{{"item_id", 5}, {"quantity", 1}}}},
                              {"local_id", "offline-1700000000001"}});
  place({{"table_id", 1}, {"items", {{{"item_id", 19}, {"quantity", 1}}}}});
  const int64_t elsewhere =
      place({{"table_id", 2}, {"items", {{{"item_id", 5}, {"quantity", 1}}}}});

  const Json bill = api().call("GET", kApi + "/tables/1/bill").body;
  EXPECT_EQ(bill["orders"][0]["local_id"], "offline-1700000000001");
  EXPECT_TRUE(bill["orders"][1]["local_id"].is_null());

  const Json payment = {{"payment_method", "cash"}, {"amount_paid", 200}};
  // Adds fields to a copy of the basic cash payment of 200; `update` would also replace a field
  // that is already there.
  const auto with = [&](const Json& extra) {
    Json body = payment;
    body.update(extra);
    return body;
  };
  struct Refusal {
    Json names;
    int status;
  };
  // The 409 rows are well formed but don't fit what is open: an order of another table, an unknown
  // local id, and a due of 158 where the named order owes 126. The 422 rows are unusable as sent:
  // two empty lists, a string in place of a list, and an empty key.
  const Refusal refusals[] = {
      {{{"order_ids", {elsewhere}}, {"amount_due", 126}}, 409},
      {{{"local_ids", {"offline-1700000000999"}}, {"amount_due", 126}}, 409},
      {{{"order_ids", {dosa}}, {"amount_due", 158}}, 409},
      {{{"order_ids", Json::array()}, {"local_ids", Json::array()}}, 422},
      {{{"order_ids", "1"}}, 422},
      {{{"order_ids", {dosa}}, {"idempotency_key", ""}}, 422},
  };
  const Json before = state();
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.names.dump());
    const Reply refused = api().call("POST", kApi + "/tables/1/process-bill", with(r.names));
    EXPECT_EQ(refused.status, r.status) << refused.body.dump();
    EXPECT_TRUE(refused.body["message"].is_string());
    // On a conflict the message must also say outright that no money was booked; the 422 replies
    // only need some message.
    if (r.status == 409)
      EXPECT_NE(refused.body["message"].get<std::string>().find("Nothing was settled."),
                std::string::npos);
  }
  // Comparing the complete snapshot catches a partial change to orders, payments or tickets alike.
  EXPECT_EQ(state(), before);

  const Json exact = with({{"local_ids", {"offline-1700000000001"}},
                           {"amount_due", 126},
                           {"idempotency_key", "pay-1"}});
  const Reply paid = api().call("POST", kApi + "/tables/1/process-bill", exact);
  ASSERT_EQ(paid.status, 200) << paid.body.dump();
  EXPECT_DOUBLE_EQ(paid.body["change_amount"].get<double>(), 74);
  const Reply repeated = api().call("POST", kApi + "/tables/1/process-bill", exact);
  EXPECT_EQ(repeated.status, 200);
  // The repeat carries the same key, so it gets the first answer back word for word, including the
  // change of 200 - 126 = 74, and the payment count below stays at one.
  EXPECT_EQ(repeated.body, paid.body);
  const Json after = state();
  ASSERT_EQ(after["payments"].size(), 1u);
  EXPECT_EQ(after["orders"][0]["status"], "paid");
  EXPECT_EQ(after["orders"][1]["status"], "open");
  EXPECT_EQ(after["orders"][2]["status"], "open");

  // The same orders under another key are no longer open.
  Json again = exact;
  // A new key means there is no earlier answer to give back, so the server has to look at the
  // order itself, finds it paid and answers 409.
  again["idempotency_key"] = "pay-2";
  EXPECT_EQ(api().call("POST", kApi + "/tables/1/process-bill", again).status, 409);
  // A till that names nothing settles what is open, when the amount is what it took money for.
  EXPECT_EQ(api().call("POST", kApi + "/tables/1/process-bill", with({{"amount_due", 33}})).status,
            409);
  EXPECT_EQ(api().call("POST", kApi + "/tables/1/process-bill", with({{"amount_due", 32}})).status,
            200);
  // One payment for the named order and one for the remaining 32; the repeat and the refusals
  // added none.
  EXPECT_EQ(state()["payments"].size(), 2u);
}

TEST_F(DemoServer, AnOrderPaymentNamesItsOrderAndIsSettledOnce) {
  const Reply placed =
      order({{"order_type", "takeaway"}, {"items", {{{"item_id", 5}, {"quantity", 1}}}}});
  ASSERT_EQ(placed.status, 201);
  const int64_t id = placed.body["order"]["id"];
  const std::string path = kApi + "/orders/" + std::to_string(id) + "/process-bill";
  const Json payment = {{"payment_method", "card"},
                        {"amount_paid", 126},
                        {"order_ids", {id}},
                        {"amount_due", 126},
                        {"idempotency_key", "takeaway-1"}};
  // The body names a different order from the one in the path, which is a conflict. It carries the
  // same key as the real payment that follows, so this also shows that a refused attempt does not
  // use up its key.
  Json other = payment;
  other["order_ids"] = {id + 1};
  EXPECT_EQ(api().call("POST", path, other).status, 409);
  const Reply paid = api().call("POST", path, payment);
  ASSERT_EQ(paid.status, 200) << paid.body.dump();
  EXPECT_EQ(api().call("POST", path, payment).body, paid.body);
  // Without a key there is no repeat to recognise, so paying the settled order again is a
  // conflict.
  Json fresh = payment;
  fresh.erase("idempotency_key");
  EXPECT_EQ(api().call("POST", path, fresh).status, 409);
  EXPECT_EQ(state()["payments"].size(), 1u);
}

TEST_F(DemoServer, RemovingLinesShrinksTheBillAndTheLastOneFreesTheTable) {
  const Reply placed =
      order({{"table_id", 3},
             {"items", {{{"item_id", 5}, {"quantity", 1}}, {{"item_id", 6}, {"quantity", 2}}}}});
  ASSERT_EQ(placed.status, 201);
  const std::string orderId = std::to_string(placed.body["order"]["id"].get<int64_t>());
  Json lines = api().call("GET", kApi + "/tables/3/bill").body["line_items"];
  ASSERT_EQ(lines.size(), 2u);
  const std::string first = std::to_string(lines[0]["order_item_id"].get<int64_t>());
  const std::string second = std::to_string(lines[1]["order_item_id"].get<int64_t>());

  // The line exists but belongs to another order, and the path must match on both ids.
  EXPECT_EQ(api().call("DELETE", kApi + "/orders/999/items/" + first).status, 404);
  EXPECT_EQ(api().call("DELETE", kApi + "/orders/" + orderId + "/items/" + first).status, 200);
  // Deleting is not repeatable: once the line is gone, the same request gets 404.
  EXPECT_EQ(api().call("DELETE", kApi + "/orders/" + orderId + "/items/" + first).status, 404);
  // What remains is two of item 6, so 160 means 80 apiece before tax.
  EXPECT_DOUBLE_EQ(api().call("GET", kApi + "/tables/3/bill").body["subtotal"].get<double>(), 160);
  EXPECT_EQ(api().call("DELETE", kApi + "/orders/" + orderId + "/items/" + second).status, 200);
  // Index 2 is table 3. With its last line gone it has no orders, although no payment was made.
  const Json table = api().call("GET", kApi + "/tables").body["tables"][2];
  EXPECT_EQ(table["has_orders"], false);
}

TEST_F(DemoServer, TableMaintenanceRefusesDuplicatesAndBusyDeletes) {
  const Json fresh = {{"table_number", "T-20"}, {"name", ""}, {"capacity", 4}, {"location", ""}};
  const Reply created = api().call("POST", kApi + "/tables", fresh);
  ASSERT_EQ(created.status, 201);
  const std::string id = std::to_string(created.body["table"]["id"].get<int64_t>());

  Json duplicate = fresh;
  // Differs from the existing `T-01` in case alone, so numbers are compared without regard to
  // case, both when creating and when renaming.
  duplicate["table_number"] = "t-01";
  EXPECT_EQ(api().call("POST", kApi + "/tables", duplicate).status, 409);
  EXPECT_EQ(api().call("PUT", kApi + "/tables/" + id, duplicate).status, 409);
  Json renamed = fresh;
  renamed["name"] = "Corner";
  // The table keeps its own number in this update and must not be taken for a duplicate of itself.
  EXPECT_EQ(api().call("PUT", kApi + "/tables/" + id, renamed).status, 200);
  Json noSeats = fresh;
  noSeats["capacity"] = 0;
  EXPECT_EQ(api().call("POST", kApi + "/tables", noSeats).status, 422);
  EXPECT_EQ(api().call("PUT", kApi + "/tables/9999", renamed).status, 404);

  ASSERT_EQ(order({{"table_id", 1}, {"items", {{{"item_id", 1}, {"quantity", 1}}}}}).status, 201);
  const Reply busy = api().call("DELETE", kApi + "/tables/1");
  EXPECT_EQ(busy.status, 409);
  EXPECT_TRUE(busy.body["message"].is_string());
  EXPECT_EQ(api().call("DELETE", kApi + "/tables/" + id).status, 200);
  const Json tables = api().call("GET", kApi + "/tables").body["tables"];
  // `T-20` has been added and deleted again, so this is the starting number of tables. The refused
  // creations and the refused delete of table 1 left no trace.
  EXPECT_EQ(tables.size(), 12u);
  // The number of a deleted table is free again.
  EXPECT_EQ(api().call("POST", kApi + "/tables", fresh).status, 201);
}

// Sends a list of bad requests and compares the state before and after the whole run, then tries
// an underpaid bill. Every refusal must carry a text message that a till can show.
TEST_F(DemoServer, MalformedRequestsAreRefusedWithAMessageAndChangeNothing) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  // 400 is for a body that is not a JSON object, and 422 for an object whose fields are missing,
  // of the wrong type or out of range. An unknown id in the path gives 404, but an unknown table
  // or item inside an order body gives 422. Variant 1 exists but belongs to item 1, so asking for
  // it with item 5 is refused.
  const Case cases[] = {
      {"POST", "/orders", "{not json", 400},
      {"POST", "/orders", "[1,2]", 400},
      {"POST", "/orders", R"({"table_id":1,"items":[]})", 422},
      {"POST", "/orders", R"({"table_id":1,"items":[{"item_id":99999,"quantity":1}]})", 422},
      {"POST", "/orders", R"({"table_id":1,"items":[{"item_id":1,"quantity":"2"}]})", 422},
      {"POST", "/orders", R"({"table_id":1,"items":[{"item_id":1,"quantity":0}]})", 422},
      {"POST", "/orders", R"({"table_id":1,"items":[{"item_id":5,"quantity":1,"variant_id":1}]})",
       422},
      {"POST", "/orders", R"({"table_id":9999,"items":[{"item_id":1,"quantity":1}]})", 422},
      {"POST", "/orders", R"({"order_type":"dine_in","items":[{"item_id":1,"quantity":1}]})", 422},
      {"POST", "/orders", R"({"order_type":"picnic","items":[{"item_id":1,"quantity":1}]})", 422},
      {"POST", "/tables", R"({"table_number":"  ","capacity":2})", 422},
      {"POST", "/tables", R"({"table_number":7,"capacity":2})", 422},
      {"POST", "/items", R"({"name":"X","price":"12","category_id":1})", 422},
      {"POST", "/items", R"({"name":"X","price":12,"category_id":0})", 422},
      {"PUT", "/items/99999", R"({"name":"X","price":12,"category_id":1})", 404},
      {"POST", "/categories", R"({"sort_order":1})", 422},
      {"GET", "/orders/0/bill", "", 404},
      {"GET", "/kots/99999/print", "", 404},
      {"POST", "/tables/1/process-bill", R"({"payment_method":"bitcoin","amount_paid":1})", 422},
      {"POST", "/tables/1/process-bill", R"({"payment_method":"cash","amount_paid":"500"})", 422},
      {"GET", "/nowhere", "", 404},
  };
  const Json before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    const Reply r = api().call(c.method, kApi + c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body.dump();
    EXPECT_TRUE(r.body["message"].is_string());
  }
  EXPECT_EQ(state(), before);

  // An underpaid bill is refused and leaves the order open.
  ASSERT_EQ(order({{"table_id", 4}, {"items", {{{"item_id", 5}, {"quantity", 1}}}}}).status, 201);
  // The order comes to 126, so 100 is not enough.
  EXPECT_EQ(api()
                .call("POST", kApi + "/tables/4/process-bill",
                      Json{{"payment_method", "cash"}, {"amount_paid", 100}})
                .status,
            422);
  EXPECT_EQ(state()["orders"][0]["status"], "open");
}

TEST_F(DemoServer, PicturesAreServedWithoutAToken) {
  const Json item = api().call("GET", kApi + "/items").body["items"][0];
  const std::string url = item["thumbnail_url"];
  // The thumbnail is cut down to its path from `/media/` on, because the client is already bound
  // to the server's host and port.
  const std::string path = url.substr(url.find("/media/"));
  Client anonymous(server_->port());
  const auto res = anonymous.raw().Get(path);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/svg+xml");
  // `rfind` with position 0 tests for a prefix without searching the rest of the body.
  EXPECT_EQ(res->body.rfind("<svg", 0), 0u);
}

TEST_F(DemoServer, AnInjectedStatusFailsTheNextRequestsThenNormalRepliesReturn) {
  // The trailing `*` makes the path a prefix pattern, the method limits the fault to POST, and the
  // count lets it expire after two matches. No status is given, so the replies are 503.
  const Reply added = api().call(
      "POST", "/__test/faults",
      Json{{"path", "/api/billing/orders*"}, {"method", "POST"}, {"count", 2}, {"mode", "status"}});
  ASSERT_EQ(added.status, 200);
  EXPECT_TRUE(added.body["id"].is_number_integer());
  const Json batch = {{"table_id", 1}, {"items", {{{"item_id", 1}, {"quantity", 1}}}}};
  for (int i = 0; i < 2; ++i) {
    const Reply r = order(batch);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body["message"], "Service unavailable");
  }
  // A request that doesn't match the fault is answered normally while orders have just been
  // failing.
  EXPECT_EQ(api().call("GET", kApi + "/tables").status, 200);
  EXPECT_EQ(order(batch).status, 201);
  EXPECT_EQ(state()["orders"].size(), 1u);

  const Json log = api().call("GET", "/__test/requests").body;
  // The last entry is the order even though the state was read after it, so calls to the test
  // control are not logged.
  const Json& last = log.back();
  EXPECT_EQ(last["method"], "POST");
  EXPECT_EQ(last["path"], "/api/billing/orders");
  // The log keeps the body as text, so it is parsed before comparing; key order and spacing then
  // don't matter.
  EXPECT_EQ(Json::parse(last["body"].get<std::string>()), batch);
  EXPECT_TRUE(last["headers"]["Authorization"].get<std::string>().rfind("Bearer ", 0) == 0);
}

// Contrasts two faults that look the same to a till: with `close` the order is never created, with
// `drop_reply` it is created but the answer is lost. A status of 0 means that the client got no
// reply.
TEST_F(DemoServer, CloseAnswersNothingAndDropReplyCommitsFirst) {
  const Json batch = {{"table_id", 5},
                      {"items", {{{"item_id", 1}, {"quantity", 1}}}},
                      {"local_id", "offline-1700000000999"}};
  api().call("POST", "/__test/faults",
             Json{{"path", "/api/billing/orders"}, {"count", 1}, {"mode", "close"}});
  EXPECT_EQ(order(batch).status, 0);
  EXPECT_EQ(state()["orders"].size(), 0u);

  api().call("POST", "/__test/faults",
             Json{{"path", "/api/billing/orders"}, {"count", 1}, {"mode", "drop_reply"}});
  EXPECT_EQ(order(batch).status, 0);
  ASSERT_EQ(state()["orders"].size(), 1u);
  // The till sends the batch again; it is not created twice.
  const Reply retry = order(batch);
  // 200 and not 201, because the lost reply belonged to an order that was stored. The local id in
  // the batch is what lets the server match them.
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(state()["orders"].size(), 1u);

  // The log tells the posts the server acted on from the one the fault closed.
  std::vector<bool> served;
  for (const Json& entry : api().call("GET", "/__test/requests").body) {
    if (entry["path"] == "/api/billing/orders")
      served.push_back(entry["served"].get<bool>());
  }
  // In order: the post that was closed, the one whose reply was dropped, and the retry.
  EXPECT_EQ(served, (std::vector<bool>{false, true, true}));
}

TEST_F(DemoServer, SendsRawAndRepeatedFaultBodies) {
  api().call("POST", "/__test/faults",
             Json{{"path", "/api/billing/tables"},
                  {"count", 1},
                  {"status", 200},
                  {"raw_body", "<html>Sign in to the hotel Wi-Fi</html>"}});
  const auto portal = api().call("GET", kApi + "/tables");
  EXPECT_EQ(portal.status, 200);
  // The page is not JSON, so the check uses the reply's raw text.
  EXPECT_EQ(portal.text, "<html>Sign in to the hotel Wi-Fi</html>");
  api().call("POST", "/__test/faults",
             Json{{"path", "/api/billing/items"},
                  {"count", 1},
                  {"status", 200},
                  {"raw_body", "0123456789"},
                  {"repeat", 100000}});
  const auto big = api().call("GET", kApi + "/items");
  // 10 bytes repeated 100000 times make 1000000, so the last copy starts at offset 999990. A reply
  // cut short would fail here.
  ASSERT_EQ(big.text.size(), 1000000u);
  EXPECT_EQ(big.text.substr(999990), "0123456789");
  // A fault may give its reply as `body` or as `raw_body`; giving both is refused.
  EXPECT_EQ(api()
                .call("POST", "/__test/faults", Json{{"path", "*"}, {"body", 1}, {"raw_body", "x"}})
                .status,
            422);
}

TEST_F(DemoServer, AHangingRequestBlocksNobodyElseAndEndsWhenCleared) {
  // No count is given, and the request is released by clearing the faults further down.
  api().call("POST", "/__test/faults",
             Json{{"path", "/api/billing/today-summary"}, {"mode", "hang"}});
  // The hanging call needs its own thread and its own client, so the fixture's client stays free
  // to show that others are served. The 20 s read timeout is far above the 5 s allowed below, so
  // the call can't end through its own timeout and pass by accident.
  auto hung = std::async(std::launch::async, [port = server_->port()] {
    Client c(port);
    c.setReadTimeout(20);
    const auto started = std::chrono::steady_clock::now();
    const int status = c.call("GET", kApi + "/today-summary").status;
    return std::make_pair(status, std::chrono::steady_clock::now() - started);
  });
  // Still waiting after 300 ms, so the request really hangs before other requests are tried.
  EXPECT_EQ(hung.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(api().call("GET", kApi + "/tables").status, 200);
  EXPECT_EQ(api().call("DELETE", "/__test/faults").status, 200);
  ASSERT_EQ(hung.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [status, took] = hung.get();
  // A released request is dropped without a reply, hence 0 and not an HTTP status.
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(api().call("GET", kApi + "/today-summary").status, 200);
}

// Uses its own process, because stopping the shared one would break the tests on the fixture.
TEST(DemoServerProcess, EndsPromptlyOnSigtermEvenWithAHangingRequest) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"--test-control"})) << server.error();
  Client control(server.port());
  ASSERT_EQ(control.call("POST", "/__test/faults", Json{{"path", "*"}, {"mode", "hang"}}).status,
            200);
  auto hung = std::async(std::launch::async, [port = server.port()] {
    Client c(port);
    c.setReadTimeout(20);
    return c.call("GET", kApi + "/tables").status;
  });
  // Gives the request time to reach the server and hang; a signal sent earlier would test an idle
  // server.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // `stop` waits 5000 ms before it resorts to SIGKILL, so ending in under 2000 ms shows that the
  // server went down on SIGTERM alone.
  EXPECT_LT(server.stop(), 2000);
  EXPECT_EQ(hung.get(), 0);
}

// Without `--test-control` the control paths must look like any unknown path and answer 404, so
// that a normally started server can't be reset over HTTP.
TEST(DemoServerProcess, TestControlIsAbsentWithoutItsFlag) {
  ServerProcess server;
  ASSERT_TRUE(server.start({})) << server.error();
  Client client(server.port());
  EXPECT_EQ(client.call("POST", "/__test/reset").status, 404);
  EXPECT_EQ(client.call("GET", "/__test/requests").status, 404);
}

}  // namespace
}  // namespace pelmora::demo
