// The cached copy of the server's menu and tables, each list replaced all at once.
import type { CachedMenuItem, Category, DiningTable, MenuItem, Variant } from "../types";
import { getDB } from "./connection";
import type { SqlStatement } from "./sqlBridge";

export async function syncCategories(categories: Category[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const statements: SqlStatement[] = [{ query: "DELETE FROM categories", values: [] }];
  for (const c of categories) {
    statements.push({
      query: "INSERT INTO categories (id, name, slug, sort_order) VALUES (?, ?, ?, ?)",
      values: [c.id, c.name, c.slug, c.sort_order],
    });
  }
  await db.batch(statements);
}

export async function syncItems(items: MenuItem[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const previous = await db.select<{ id: number; local_image_path: unknown }>(
    "SELECT id, local_image_path FROM items",
  );
  const pathById = new Map<unknown, unknown>(previous.map((r) => [r.id, r.local_image_path]));
  const statements: SqlStatement[] = [
    { query: "DELETE FROM items", values: [] },
    { query: "DELETE FROM variants", values: [] },
  ];
  for (const item of items) {
    const kept = pathById.get(item.id);
    statements.push({
      query:
        "INSERT INTO items (id, category_id, name, price, image, thumbnail_url, local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      values: [
        item.id,
        item.category_id,
        item.name,
        item.price,
        item.image,
        item.thumbnail_url,
        typeof kept === "string" && kept !== "" ? kept : null,
        item.sort_order,
      ],
    });
    if (item.variants != null) {
      for (const v of item.variants) {
        statements.push({
          query: "INSERT INTO variants (id, item_id, name, price) VALUES (?, ?, ?, ?)",
          values: [v.id, item.id, v.name, v.price],
        });
      }
    }
  }
  await db.batch(statements);
}

export async function updateLocalImagePath(itemId: number, path: string): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("UPDATE items SET local_image_path = ? WHERE id = ?", [path, itemId]);
}

/** The recorded thumbnail path of every cached item, by item id. */
export async function getLocalImagePaths(): Promise<Map<number, string | null>> {
  const db = await getDB();
  if (!db) return new Map();
  const rows = await db.select<{ id: number; local_image_path: string | null }>(
    "SELECT id, local_image_path FROM items",
  );
  return new Map(rows.map((r) => [r.id, r.local_image_path]));
}

/** Records many thumbnail paths in one exchange; an id that is not cached changes nothing. */
export async function updateLocalImagePaths(
  entries: { itemId: number; path: string }[],
): Promise<void> {
  const db = await getDB();
  if (!db || entries.length === 0) return;
  await db.batch(
    entries.map((e) => ({
      query: "UPDATE items SET local_image_path = ? WHERE id = ?",
      values: [e.path, e.itemId],
    })),
  );
}

export async function syncTables(tables: DiningTable[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const statements: SqlStatement[] = [{ query: "DELETE FROM tables", values: [] }];
  for (const t of tables) {
    statements.push({
      query:
        "INSERT INTO tables (id, table_number, name, capacity, location, status) VALUES (?, ?, ?, ?, ?, ?)",
      values: [t.id, t.table_number, t.name, t.capacity, t.location, t.status],
    });
  }
  await db.batch(statements);
}

export async function getCategories(): Promise<Category[]> {
  const db = await getDB();
  if (!db) return [];
  return db.select<Category>("SELECT * FROM categories ORDER BY sort_order");
}

export async function getItems(categoryId?: number | string | null): Promise<CachedMenuItem[]> {
  const db = await getDB();
  if (!db) return [];
  const filtered = categoryId != null && categoryId !== 0 && categoryId !== "";
  const rows = await db.select<CachedMenuItem>(
    "SELECT * FROM items" + (filtered ? " WHERE category_id = ?" : "") + " ORDER BY sort_order",
    filtered ? [categoryId] : [],
  );
  // One read for every variant instead of one per item; ascending id is the required order.
  const variants = await db.select<Variant>("SELECT * FROM variants ORDER BY id");
  const byItem = new Map<unknown, Variant[]>();
  for (const v of variants) {
    const list = byItem.get(v.item_id);
    if (list) list.push(v);
    else byItem.set(v.item_id, [v]);
  }
  return rows.map((row) => ({ ...row, variants: byItem.get(row.id) ?? [] }));
}

export async function getTables(): Promise<DiningTable[]> {
  const db = await getDB();
  if (!db) return [];
  return db.select<DiningTable>("SELECT * FROM tables ORDER BY table_number");
}
