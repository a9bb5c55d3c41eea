// The schema of kot.db and its idempotent column-adding upgrades.
import { CREATE_REWRITE_STAGING } from "./listRewrite";
import type { SqlHandle } from "./sqlBridge";

const CREATE_CATEGORIES = `CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  slug TEXT,
  sort_order INTEGER
)`;
const CREATE_ITEMS = `CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY,
  category_id INTEGER,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  image TEXT,
  thumbnail_url TEXT,
  local_image_path TEXT,
  sort_order INTEGER
)`;
const CREATE_VARIANTS = `CREATE TABLE IF NOT EXISTS variants (
  id INTEGER PRIMARY KEY,
  item_id INTEGER,
  name TEXT NOT NULL,
  price REAL NOT NULL
)`;
const CREATE_TABLES = `CREATE TABLE IF NOT EXISTS tables (
  id INTEGER PRIMARY KEY,
  table_number TEXT NOT NULL,
  name TEXT,
  capacity INTEGER,
  location TEXT,
  status TEXT
)`;
const CREATE_ORDERS = `CREATE TABLE IF NOT EXISTS orders (
  local_id TEXT PRIMARY KEY,
  server_id INTEGER,
  table_id INTEGER,
  total_amount REAL,
  status TEXT,
  synced INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;
const CREATE_ORDER_ITEMS = `CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_local_id TEXT,
  item_id INTEGER,
  variant_id INTEGER,
  quantity INTEGER,
  price REAL,
  note TEXT,
  FOREIGN KEY(order_local_id) REFERENCES orders(local_id)
)`;
const CREATE_PENDING_PAYMENTS = `CREATE TABLE IF NOT EXISTS pending_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_id INTEGER NOT NULL,
  payment_method TEXT NOT NULL,
  amount_paid REAL NOT NULL,
  grand_total REAL NOT NULL,
  notes TEXT,
  synced INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;
const CREATE_TABLE_BILL_SNAPSHOTS = `CREATE TABLE IF NOT EXISTS table_bill_snapshots (
  table_id INTEGER PRIMARY KEY,
  payload TEXT NOT NULL,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
)`;

// One row: this installation's id, sent beside each batch's local_id so that two tills confirming
// in the same millisecond are still told apart by the server.
const CREATE_INSTALLATION = `CREATE TABLE IF NOT EXISTS installation (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  id TEXT NOT NULL
)`;
const CREATE_INSTALLATION_ID =
  "INSERT OR IGNORE INTO installation (singleton, id) VALUES (1, lower(hex(randomblob(16))))";

// The cashier's settings, kept here as well as in local storage, which reaches disk only seconds
// after a write. Never the sign-in token: that stays in the protected store.
const CREATE_SETTINGS = `CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
)`;

// Takeaway and delivery batches the cashier was told failed, whose post may still have reached
// the server; each is withdrawn there once its screen has let go of it.
const CREATE_WITHDRAWN_ORDERS = `CREATE TABLE IF NOT EXISTS withdrawn_orders (
  local_id TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;

const PENDING_PAYMENT_UPGRADES = [
  "customer_name TEXT",
  "customer_phone TEXT",
  "discount_amount REAL",
  "discount_type TEXT",
  "order_type TEXT",
  "idempotency_key TEXT",
  // JSON lists of what the payment settles.
  "order_ids TEXT",
  "local_ids TEXT",
  // 'pending' (or NULL) while queued, 'delivered', or 'refused' with the server's reason.
  "status TEXT",
  "refusal TEXT",
  // When a replay last posted it: a reply that never came may still have settled its orders.
  "sent_at TEXT",
  // The cashier has read the refusal.
  "refusal_seen INTEGER DEFAULT 0",
];

// There is no version number: an upgrade whose column already exists fails, and that failure
// alone means nothing. Any other (a locked or full disk, a damaged file) is the caller's to report.
async function upgrade(db: SqlHandle, statement: string): Promise<void> {
  try {
    await db.execute(statement);
  } catch (err) {
    if (!/duplicate column name/.test(String(err))) throw err;
  }
}

export async function createSchema(db: SqlHandle): Promise<void> {
  for (const statement of [
    CREATE_CATEGORIES,
    CREATE_ITEMS,
    CREATE_VARIANTS,
    CREATE_TABLES,
    CREATE_ORDERS,
  ]) {
    await db.execute(statement);
  }
  await upgrade(db, "ALTER TABLE orders ADD COLUMN order_type TEXT DEFAULT 'dine_in'");
  // 1 once a post of the batch went without an answer: the server may have made the order.
  await upgrade(db, "ALTER TABLE orders ADD COLUMN in_doubt INTEGER DEFAULT 0");
  // When the batch was last marked in doubt, in milliseconds: a late answer may still land.
  await upgrade(db, "ALTER TABLE orders ADD COLUMN doubt_since INTEGER");
  await db.execute(CREATE_ORDER_ITEMS);
  await db.execute(CREATE_PENDING_PAYMENTS);
  for (const column of PENDING_PAYMENT_UPGRADES) {
    await upgrade(db, "ALTER TABLE pending_payments ADD COLUMN " + column);
  }
  // Payments queued before keys existed get theirs, so their replay too is applied once.
  await db.execute(
    "UPDATE pending_payments SET idempotency_key = lower(hex(randomblob(16))) WHERE idempotency_key IS NULL",
  );
  // Payments taken off the queue before they had a status were delivered.
  await db.execute(
    "UPDATE pending_payments SET status = 'delivered' WHERE synced = 1 AND status IS NULL",
  );
  await db.execute(CREATE_TABLE_BILL_SNAPSHOTS);
  // Files made before the status column existed; on current files this fails.
  await upgrade(db, "ALTER TABLE orders ADD COLUMN status TEXT DEFAULT 'pending'");
  await db.execute(CREATE_INSTALLATION);
  await db.execute(CREATE_INSTALLATION_ID);
  await db.execute(CREATE_SETTINGS);
  await db.execute(CREATE_WITHDRAWN_ORDERS);
  await db.execute(CREATE_REWRITE_STAGING);
  // No rewrite of this page load has begun yet: whatever is staged was left by a closed one.
  await db.execute("DELETE FROM rewrite_staging");
}
