// Each of the demo server's extensions as the full server has it and `--plain-api` lacks it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server_process.h"
#include "test_client.h"

namespace pelmora::demo {
namespace {

using testing::Client;
using testing::Json;
using testing::kApi;
using testing::Reply;
using testing::ServerProcess;

// Sends the same requests to a server with the extensions and to one started with `--plain-api`,
// and pins down how the answers differ. The boolean parameter picks the kind of server, and
// expectations that depend on it branch on `full()`. Each test gets its own process in `SetUp`,
// signs in, places orders or payments, and reads the stored result back through `/__test/state`.
// This string is compared with the whole header value, so the order of the names counts.
constexpr const char* kAll =
    "batch-dedupe, bill-local-ids, named-payments, idempotency-keys, cancel-emptied";

// true: the full server; false: --plain-api.
class Extension : public ::testing::TestWithParam<bool> {
 protected:
  // Each test starts with an empty database, which is why the tests can count orders from zero and
  // index them by position. `--test-control` is passed in both modes because `state()` and the
  // injected faults depend on it.
  void SetUp() override {
    std::vector<std::string> args = {"--test-control"};
    if (!full())
      args.emplace_back("--plain-api");
    ASSERT_TRUE(server_.start(args)) << server_.error();
    client_ = std::make_unique<Client>(server_.port());
    const Reply login = api().call(
        "POST", kApi + "/login", Json{{"email", "cashier@pelmora.test"}, {"password", "demo1234"}});
    ASSERT_EQ(login.status, 200);
    client_->setToken(login.body["token"]);
  }

  static bool full() { return GetParam(); }
  Client& api() { return *client_; }
  Json state() { return api().call("GET", "/__test/state").body; }

  // Accepts 200 as well as 201, since a server that recognises a repeated batch answers 200 with
  // the earlier order. The check is an EXPECT because ASSERT needs a function that returns void.
  int64_t place(const Json& body) {
    const Reply r = api().call("POST", kApi + "/orders", body);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.body.dump();
    return r.body["order"]["id"].get<int64_t>();
  }
  Reply pay(const Json& body) { return api().call("POST", kApi + "/tables/1/process-bill", body); }

  ServerProcess server_;
  std::unique_ptr<Client> client_;
};

const Json kDosa = {{"table_id", 1},
                    {"items", {{{"item_id", 5}, {"quantity", 1}}}},
                    {"local_id", "offline-1700000000001"},
                    {"installation_id", "till-a"}};
const Json kChai = {{"table_id", 1}, {"items", {{{"item_id", 19}, {"quantity", 1}}}}};

TEST_P(Extension, EveryApiReplyShowsTheSetAndOnlyThem) {
  // One injected failure makes the summary request below answer 503, so the header is checked on
  // an injected error as well as on ordinary replies.
  ASSERT_EQ(
      api()
          .call("POST", "/__test/faults",
                Json{{"path", "/api/billing/today-summary"}, {"count", 1}, {"mode", "status"}})
          .status,
      200);
  struct Case {
    const char* method;
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"GET", kApi + "/tables", 200},  {"GET", kApi + "/today-summary", 503},  // injected
      {"GET", kApi + "/nowhere", 404}, {"GET", "/api/elsewhere", 404},
      {"POST", kApi + "/login", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A POST sends an empty object, which has no credentials and so gets 422 from login. The
    // comparison goes through `std::string` because two `const char*` would compare addresses.
    const Reply r =
        api().call(c.method, c.path, std::string(c.method == std::string("POST") ? "{}" : ""));
    EXPECT_EQ(r.status, c.status);
    const auto shown = r.headers.find("X-Pelmora-Extensions");
    if (full()) {
      ASSERT_NE(shown, r.headers.end());
      EXPECT_EQ(shown->second, kAll);
    } else {
      EXPECT_EQ(shown, r.headers.end());
    }
  }
  // Not the API: the test control never carries it.
  const Reply control = api().call("GET", "/__test/state");
  EXPECT_EQ(control.headers.count("X-Pelmora-Extensions"), 0u);
}

TEST_P(Extension, BatchDedupeAnswersARepeatWithItsFirstOrder) {
  const int64_t first = place(kDosa);
  const int64_t again = place(kDosa);
  const Json s = state();
  if (full()) {
    EXPECT_EQ(again, first);
    EXPECT_EQ(s["orders"].size(), 1u);
    EXPECT_EQ(s["kots"].size(), 1u);
  } else {
    EXPECT_NE(again, first);
    EXPECT_EQ(s["orders"].size(), 2u);
    EXPECT_EQ(s["kots"].size(), 2u);
    // Still kept for the tests' view, though nothing uses them.
    EXPECT_EQ(s["orders"][1]["local_id"], "offline-1700000000001");
  }
}

TEST_P(Extension, BillLocalIdsNameEachOrdersBatch) {
  place(kDosa);
  place(kChai);
  const Json bill = api().call("GET", kApi + "/tables/1/bill").body;
  ASSERT_EQ(bill["orders"].size(), 2u);
  // Id 1 is the `kDosa` batch, the first order in a fresh database. The table's bill and the
  // order's own bill must both name it.
  const Json order = api().call("GET", kApi + "/orders/1/bill").body;
  for (const Json& entry : {bill["orders"][0], order["orders"][0]}) {
    SCOPED_TRACE(entry.dump());
    EXPECT_EQ(entry.contains("local_id"), full());
    EXPECT_EQ(entry.contains("installation_id"), full());
    if (full()) {
      EXPECT_EQ(entry["local_id"], "offline-1700000000001");
      EXPECT_EQ(entry["installation_id"], "till-a");
    }
  }
  // The second order was sent without a local id, yet the full server still lists the field for
  // it, so its presence depends on the mode and not on the data.
  EXPECT_EQ(bill["orders"][1].contains("local_id"), full());
}

TEST_P(Extension, NamedPaymentsSettleExactlyWhatTheyNameOrNothing) {
  const int64_t dosa = place(kDosa);
  place(kChai);
  struct Case {
    Json names;
    int fullStatus;
  };
  // Each names less than is open, or a due that is not the named orders'. A plain server reads
  // none of it: the first settles the whole table, the rest find nothing open.
  const Case cases[] = {
      {{{"order_ids", {dosa}}, {"amount_due", 999}}, 409},
      {{{"local_ids", {"offline-1700000000999"}}, {"installation_id", "till-a"}}, 409},
      {{{"order_ids", {dosa + 100}}}, 409},
      {{{"order_ids", "not a list"}}, 422},
  };
  // The passes share one table. The plain server settles it when i is 0 and answers 200, so passes
  // 1 to 3 find nothing open and get 422. The full server refuses each pass, which leaves the
  // orders open for the next.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].names.dump());
    Json body = {{"payment_method", "cash"}, {"amount_paid", 500}};
    body.update(cases[i].names);
    const int status = pay(body).status;
    EXPECT_EQ(status, full() ? cases[i].fullStatus : i == 0 ? 200 : 422);
  }
  const Json s = state();
  if (full()) {
    EXPECT_EQ(s["payments"].size(), 0u);
    EXPECT_EQ(s["orders"][0]["status"], "open");
    // 126 is what the first order alone comes to, so this payment goes through and the second
    // order stays open.
    const Reply exact = pay({{"payment_method", "cash"},
                             {"amount_paid", 500},
                             {"order_ids", {dosa}},
                             {"amount_due", 126}});
    EXPECT_EQ(exact.status, 200) << exact.body.dump();
    EXPECT_EQ(state()["orders"][1]["status"], "open");
  } else {
    ASSERT_EQ(s["payments"].size(), 1u);
    EXPECT_EQ(s["orders"][0]["status"], "paid");
    EXPECT_EQ(s["orders"][1]["status"], "paid");
  }
  // A paid takeaway: the full server refuses a second payment as a conflict, a plain one finds
  // nothing to bill.
  const int64_t takeaway =
      place({{"order_type", "takeaway"}, {"items", {{{"item_id", 5}, {"quantity", 1}}}}});
  const std::string path = kApi + "/orders/" + std::to_string(takeaway) + "/process-bill";
  const Json card = {{"payment_method", "card"}, {"amount_paid", 126}};
  ASSERT_EQ(api().call("POST", path, card).status, 200);
  EXPECT_EQ(api().call("POST", path, card).status, full() ? 409 : 422);
}

TEST_P(Extension, IdempotencyKeysAnswerARepeatWithTheFirstAnswer) {
  place(kDosa);
  const Json payment = {{"payment_method", "cash"}, {"amount_paid", 500}, {"idempotency_key", "k"}};
  const Reply first = pay(payment);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  // The next guests sit down before the repeat arrives.
  place(kChai);
  // The same body and key go out again while a different order is open. The full server repeats
  // its first answer and leaves that order alone; the plain one takes a second payment and settles
  // it.
  const Reply repeat = pay(payment);
  EXPECT_EQ(repeat.status, 200);
  const Json s = state();
  if (full()) {
    EXPECT_EQ(repeat.body, first.body);
    EXPECT_EQ(s["payments"].size(), 1u);
    EXPECT_EQ(s["orders"][1]["status"], "open");
  } else {
    EXPECT_NE(repeat.body["payment_id"], first.body["payment_id"]);
    EXPECT_EQ(s["payments"].size(), 2u);
    EXPECT_EQ(s["orders"][1]["status"], "paid");
  }
  // A key the plain server does not read is not checked either.
  place(kChai);
  // The plain server settles the order just placed and answers 200, while the full one refuses an
  // empty key with 422.
  EXPECT_EQ(pay({{"payment_method", "cash"}, {"amount_paid", 500}, {"idempotency_key", ""}}).status,
            full() ? 422 : 200);
}

TEST_P(Extension, CancelEmptiedTakesAnOrderWithoutLinesOffTheBill) {
  const int64_t id = place(kDosa);
  const Json lines = api().call("GET", kApi + "/tables/1/bill").body["line_items"];
  ASSERT_EQ(lines.size(), 1u);
  const std::string line = std::to_string(lines[0]["order_item_id"].get<int64_t>());
  ASSERT_EQ(api().call("DELETE", kApi + "/orders/" + std::to_string(id) + "/items/" + line).status,
            200);
  const Json s = state();
  EXPECT_EQ(s["orders"][0]["status"], full() ? "cancelled" : "open");
  EXPECT_EQ(s["kots"][0]["status"], full() ? "cancelled" : "ordered");
  const Json bill = api().call("GET", kApi + "/tables/1/bill").body;
  // The plain server keeps the emptied order open and still lists it on the bill, with no lines
  // under it. The table counts as free in both modes.
  EXPECT_EQ(bill["orders"].size(), full() ? 0u : 1u);
  EXPECT_TRUE(bill["line_items"].empty());
  EXPECT_EQ(api().call("GET", kApi + "/tables").body["tables"][0]["has_orders"], false);
}

// `Bool()` runs each test with false and with true. The generator turns the value into a readable
// suffix, as in `FullAndPlain/Extension.BillLocalIdsNameEachOrdersBatch/PlainApi`.
INSTANTIATE_TEST_SUITE_P(FullAndPlain, Extension, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Full" : "PlainApi";
                         });

}  // namespace
}  // namespace pelmora::demo
