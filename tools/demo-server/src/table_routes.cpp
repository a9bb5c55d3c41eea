// Dining-table endpoints: the list with running totals, and table maintenance.
#include "bills.h"
#include "body_reader.h"
#include "routes.h"

namespace pelmora::demo {
namespace {

// Lists, creates, changes and deletes dining tables. Whether a table is occupied and what it owes
// is not stored with it: tableJson adds both from the totals of runningTotalsByTable. Create and
// update read the body with readTable first and reply 422 before any query, then look for
// conflicts, write, read the row back for the reply and commit. Deleting only sets is_deleted, so
// every lookup meant for live tables has to filter on it.
constexpr int64_t kMaxCapacity = 1000;

struct TableInput {
  std::string number;
  std::string name;
  int64_t capacity = 0;
  std::string location;
};

// Returns nothing and fills error when the body does not fit; on success error is left alone. Name
// and location may be missing and become empty strings, while capacity is asked for in the range 1
// to kMaxCapacity.
std::optional<TableInput> readTable(const ApiRequest& request, std::string& error) {
  BodyReader in(request.body);
  TableInput input;
  input.number = trim(in.text("table_number"));
  input.name = trim(in.optionalText("name").value_or(""));
  input.capacity = in.integer("capacity", 1, kMaxCapacity);
  input.location = trim(in.optionalText("location").value_or(""));
  if (!in.ok()) {
    error = in.error();
    return std::nullopt;
  }
  return input;
}

// Follows the same rule as the unique index on live table numbers, so a clash becomes a readable
// 409 instead of a failed write. exceptId lets a table keep its own number: table 4 can go from
// "a1" to "A1". A new table passes 0, which matches no row because ids start at 1.
bool numberTaken(Db& db, const std::string& number, int64_t exceptId) {
  return db
      .row(
          "SELECT 1 FROM dining_tables WHERE is_deleted = 0 AND id <> ? AND "
          "table_number = ? COLLATE NOCASE",
          {exceptId, number})
      .has_value();
}

bool liveTable(Db& db, int64_t id) {
  return db.row("SELECT 1 FROM dining_tables WHERE id = ? AND is_deleted = 0", {id}).has_value();
}

// A table is busy when totals has an entry for its id, even if that entry is 0. The sum alone does
// not decide the status.
Json tableJson(const Json& row, const std::map<int64_t, double>& totals) {
  const auto found = totals.find(row["id"].get<int64_t>());
  const bool busy = found != totals.end();
  Json table = row;
  table["running_total"] = busy ? found->second : 0.0;
  table["has_orders"] = busy;
  table["status"] = busy ? "occupied" : "available";
  return table;
}

// The space at the end is needed because callers append their WHERE clause directly. Columns
// listed here go into the replies as they are, so is_deleted is left out.
constexpr const char* kTableColumns =
    "SELECT id, table_number, name, capacity, location FROM dining_tables ";

}  // namespace

ApiReply listTables(App& app, const ApiRequest& /*request*/) {
  Tx tx(app.db);
  const auto totals = runningTotalsByTable(app.db);
  Json tables = Json::array();
  for (const auto& row :
       app.db.rows(std::string(kTableColumns) + "WHERE is_deleted = 0 ORDER BY id")) {
    tables.push_back(tableJson(row, totals));
  }
  return {200, {{"tables", tables}}};
}

ApiReply createTable(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readTable(request, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  if (numberTaken(app.db, input->number, 0)) {
    return failure(409, "Table number " + input->number + " already exists.");
  }
  app.db.run("INSERT INTO dining_tables (table_number, name, capacity, location) VALUES (?,?,?,?)",
             {input->number, input->name, input->capacity, input->location});
  // A table just inserted can have no orders, so an empty map is enough and it is reported as
  // available with a total of 0. lastInsertId has to be read before any other insert.
  const Json table = tableJson(
      *app.db.row(std::string(kTableColumns) + "WHERE id = ?", {app.db.lastInsertId()}), {});
  tx.commit();
  return success("Table created.", {{"table", table}}, 201);
}

ApiReply updateTable(App& app, const ApiRequest& request) {
  const int64_t id = request.ids.at(0);
  std::string error;
  const auto input = readTable(request, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  // Checked before the number, so a missing or deleted table gives 404 even when the wanted number
  // is also taken.
  if (!liveTable(app.db, id))
    return failure(404, "Table not found.");
  if (numberTaken(app.db, input->number, id)) {
    return failure(409, "Table number " + input->number + " already exists.");
  }
  app.db.run(
      "UPDATE dining_tables SET table_number = ?, name = ?, capacity = ?, location = ? WHERE id = "
      "?",
      {input->number, input->name, input->capacity, input->location, id});
  // Uses the real totals, unlike createTable, because a table may be renamed while guests sit at
  // it and must still show as occupied.
  const Json table = tableJson(*app.db.row(std::string(kTableColumns) + "WHERE id = ?", {id}),
                               runningTotalsByTable(app.db));
  tx.commit();
  return success("Table updated.", {{"table", table}});
}

ApiReply deleteTable(App& app, const ApiRequest& request) {
  const int64_t id = request.ids.at(0);
  Tx tx(app.db);
  if (!liveTable(app.db, id))
    return failure(404, "Table not found.");
  // Live tables are the only ones listed, so deleting one with open orders would take its unpaid
  // bill out of the table list.
  if (!openOrdersOfTable(app.db, id).empty()) {
    return failure(409, "This table has open orders. Settle its bill before deleting it.");
  }
  // Kept as a row so that settled bills still name their table.
  app.db.run("UPDATE dining_tables SET is_deleted = 1 WHERE id = ?", {id});
  tx.commit();
  return success("Table deleted.");
}

}  // namespace pelmora::demo
