// The demo server's SQLite schema and the way back to the demo data.
#include "schema.h"

#include "demo_data.h"

namespace pelmora::demo {
namespace {

// Sets up the tables and loads the demo data, either into an empty database (prepareDatabase) or
// in place of the existing rows (resetToDemoData). The script can run again on a filled database
// because its tables and indexes are created only if missing, but for the same reason a column
// added to a CREATE TABLE here does not reach a table that already exists. The partial unique
// index on dining_tables covers live rows only: "a1" and "A1" clash, while the number of a deleted
// table can be used again.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  slug TEXT,
  sort_order INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  name TEXT NOT NULL,
  price REAL NOT NULL,
  sort_order INTEGER,
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS variants (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_id INTEGER NOT NULL REFERENCES items(id),
  name TEXT NOT NULL,
  price REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS dining_tables (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_number TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  capacity INTEGER NOT NULL,
  location TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS dining_tables_live_number
  ON dining_tables(table_number COLLATE NOCASE) WHERE is_deleted = 0;
CREATE TABLE IF NOT EXISTS payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bill_no TEXT NOT NULL DEFAULT '',
  table_id INTEGER REFERENCES dining_tables(id),
  order_id INTEGER,
  order_type TEXT NOT NULL,
  payment_method TEXT NOT NULL,
  amount_paid REAL NOT NULL,
  subtotal REAL NOT NULL,
  discount_type TEXT NOT NULL,
  discount_input REAL NOT NULL,
  discount_amount REAL NOT NULL,
  taxable_amount REAL NOT NULL,
  tax_amount REAL NOT NULL,
  sgst REAL NOT NULL,
  cgst REAL NOT NULL,
  grand_total REAL NOT NULL,
  amount_due REAL NOT NULL,
  change_amount REAL NOT NULL,
  customer_name TEXT,
  customer_phone TEXT,
  notes TEXT,
  first_order_at TEXT,
  thermal_bill TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS payment_keys (
  key TEXT PRIMARY KEY,
  payment_id INTEGER NOT NULL REFERENCES payments(id),
  reply TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_no TEXT NOT NULL DEFAULT '',
  local_id TEXT,
  installation_id TEXT NOT NULL DEFAULT '',
  table_id INTEGER REFERENCES dining_tables(id),
  order_type TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  payment_id INTEGER REFERENCES payments(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- A till's batch is known by its installation and its local id; old tills send no installation
-- and share the empty one, so their repeats are still found. Not unique: with --plain-api a
-- repeated batch is one more order, as on a server that ignores the ids (they are still kept
-- for the tests' view of the state).
DROP INDEX IF EXISTS orders_batch;
CREATE INDEX IF NOT EXISTS orders_by_batch ON orders(installation_id, local_id);
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders(id),
  item_id INTEGER NOT NULL,
  variant_id INTEGER,
  item_name TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  price REAL NOT NULL,
  special_instructions TEXT
);
CREATE TABLE IF NOT EXISTS kots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders(id),
  status TEXT NOT NULL DEFAULT 'ordered',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

}  // namespace

// The schema script must run before the two counts, since on a new file the counted tables do not
// exist yet. The commit comes last, after both the schema and any demo rows.
void prepareDatabase(Db& db) {
  Tx tx(db);
  db.script(kSchema);
  // COUNT(*) without GROUP BY gives one row even for an empty table, which is why both results are
  // read below without a check.
  const auto count = db.row("SELECT COUNT(*) AS n FROM categories");
  const auto tables = db.row("SELECT COUNT(*) AS n FROM dining_tables");
  // Both tables must be empty, so a database with no categories but one dining table is left as it
  // is. Deleted dining tables count too, because their rows stay with is_deleted = 1.
  if ((*count)["n"].get<int64_t>() == 0 && (*tables)["n"].get<int64_t>() == 0)
    insertDemoData(db);
  tx.commit();
}

void resetToDemoData(Db& db) {
  // Rows that refer to others go first: kots and order_items before orders, orders and
  // payment_keys before payments, variants before items, items before categories, and
  // dining_tables last. Another order would fail wherever foreign keys are enforced. SQLite keeps
  // the highest AUTOINCREMENT id in sqlite_sequence, so without the last statement the order after
  // number 12 would be 13 even in an emptied table. A new table with such ids belongs in both the
  // deletes and this name list.
  db.script(
      "DELETE FROM kots; DELETE FROM order_items; DELETE FROM orders; DELETE FROM payment_keys;"
      "DELETE FROM payments;"
      "DELETE FROM variants; DELETE FROM items; DELETE FROM categories;"
      "DELETE FROM dining_tables;"
      "DELETE FROM sqlite_sequence WHERE name IN ('kots','order_items','orders','payments',"
      "'variants','items','categories','dining_tables');");
  // Runs only after the counters are cleared, so that the demo rows are numbered from 1 again.
  insertDemoData(db);
}

}  // namespace pelmora::demo
