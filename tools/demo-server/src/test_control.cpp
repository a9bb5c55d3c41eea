// The interface tests use to steer the server.
#include "test_control.h"

#include "schema.h"

namespace pelmora::demo {
namespace {

// Lets tests reset the server, inject faults and read back what it received and stored;
// handleTestControl picks the action by exact path and method. TestControl holds references, so
// these actions work on the caller's own database, faults and log. A reset commits the demo data
// first and clears faults and log afterwards, so if loading the data throws, those two stay as
// they were.
ApiReply reset(TestControl& control) {
  {
    Tx tx(control.app.db);
    resetToDemoData(control.app.db);
    tx.commit();
  }
  control.faults.clear();
  control.log.clear();
  return {200, {{"ok", true}}};
}

// Dumps whole rows without filters, so deleted tables and settled orders are included. Sorting by
// id gives tests a fixed order to compare.
ApiReply state(TestControl& control) {
  Db& db = control.app.db;
  Tx tx(db);
  return {200,
          {{"orders", db.rows("SELECT * FROM orders ORDER BY id")},
           {"order_items", db.rows("SELECT * FROM order_items ORDER BY id")},
           {"kots", db.rows("SELECT * FROM kots ORDER BY id")},
           {"tables", db.rows("SELECT * FROM dining_tables ORDER BY id")},
           {"payments", db.rows("SELECT * FROM payments ORDER BY id")}}};
}

}  // namespace

ApiReply handleTestControl(TestControl& control, const std::string& method, const std::string& path,
                           const std::string& body) {
  try {
    if (path == "/__test/reset" && method == "POST")
      return reset(control);
    if (path == "/__test/faults" && method == "POST") {
      // The false turns off exceptions: malformed JSON yields a discarded value, which is handed
      // to parseFault like any other.
      const auto json = nlohmann::json::parse(body, nullptr, false);
      std::string error;
      auto fault = parseFault(json, error);
      if (!fault)
        return failure(422, error);
      return {200, {{"id", control.faults.add(std::move(*fault))}}};
    }
    if (path == "/__test/faults" && method == "DELETE") {
      control.faults.clear();
      return {200, {{"ok", true}}};
    }
    if (path == "/__test/requests" && method == "GET")
      return {200, control.log.all()};
    if (path == "/__test/requests" && method == "DELETE") {
      control.log.clear();
      return {200, {{"ok", true}}};
    }
    if (path == "/__test/state" && method == "GET")
      return state(control);
    // Also reached by a known path with the wrong method, such as GET on /__test/reset.
    return failure(404, "Unknown test-control request.");
  } catch (const std::exception& e) {
    // Turns an exception from any action into a 500 reply that carries its message, so a failing
    // test can show the cause.
    return failure(500, std::string("Test control failed: ") + e.what());
  }
}

}  // namespace pelmora::demo
