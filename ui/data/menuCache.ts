// The cached copy of the server's menu and tables, each list replaced all at once.
import type { CachedMenuItem, Category, DiningTable, MenuItem, Variant } from "../types";
import { getDB } from "./connection";
import { replaceLists } from "./listRewrite";
import { usableAmount } from "./money";
import { forEachInSlices } from "./slices";
import type { SqlHandle, SqlValue } from "./sqlBridge";

// Columns of values, one list per column, from records.
async function columnsOf<T>(
  records: readonly T[],
  fields: ((record: T) => SqlValue)[],
): Promise<SqlValue[][]> {
  const columns = fields.map((): SqlValue[] => []);
  await forEachInSlices(records.length, (index) => {
    fields.forEach((field, column) => columns[column].push(field(records[index])));
  });
  return columns;
}

/**
 * The items and variants whose price is a usable amount, prices as numbers. An item or variant
 * priced "NaN", "12abc" or 1e308 is left out and logged rather than sold at that price.
 */
async function pricedMenu(items: MenuItem[]): Promise<MenuItem[]> {
  const kept: MenuItem[] = [];
  await forEachInSlices(items.length, (index) => {
    const item = items[index];
    const price = usableAmount(item.price);
    if (price === null) {
      console.warn(
        `[Menu] item ${String(item.id)} left out: its price is not an amount`,
        item.price,
      );
      return;
    }
    const variants = item.variants?.flatMap((v) => {
      const variantPrice = usableAmount(v.price);
      if (variantPrice === null) {
        console.warn(
          `[Menu] variant ${String(v.id)} of item ${String(item.id)} left out: its price is not an amount`,
          v.price,
        );
        return [];
      }
      return [{ ...v, price: variantPrice }];
    });
    kept.push(item.variants == null ? { ...item, price } : { ...item, price, variants });
  });
  return kept;
}

export async function syncCategories(categories: Category[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await replaceLists(db, [
    {
      table: "categories",
      columns: ["id", "name", "slug", "sort_order"],
      values: await columnsOf(categories, [
        (c) => c.id,
        (c) => c.name,
        (c) => c.slug,
        (c) => c.sort_order,
      ]),
    },
  ]);
}

export async function syncItems(items: MenuItem[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  // Only the items that keep a picture: a menu of tens of thousands mostly has none, and their
  // rows would be read and parsed in one go.
  const previous = await db.select<{ id: number; local_image_path: unknown }>(
    "SELECT id, local_image_path FROM items WHERE local_image_path <> ''",
  );
  const pathById = new Map<unknown, unknown>(previous.map((r) => [r.id, r.local_image_path]));
  const keptPath = (item: MenuItem) => {
    const kept = pathById.get(item.id);
    return typeof kept === "string" && kept !== "" ? kept : null;
  };
  const priced = await pricedMenu(items);
  const variants: { variant: Variant; itemId: number }[] = [];
  await forEachInSlices(priced.length, (index) => {
    const item = priced[index];
    for (const variant of item.variants ?? []) variants.push({ variant, itemId: item.id });
  });
  // Every item, then every variant: the same rows as writing each item with its variants, and
  // the same all-or-nothing outcome.
  await replaceLists(db, [
    {
      table: "items",
      columns: [
        "id",
        "category_id",
        "name",
        "price",
        "image",
        "thumbnail_url",
        "local_image_path",
        "sort_order",
      ],
      values: await columnsOf(priced, [
        (i) => i.id,
        (i) => i.category_id,
        (i) => i.name,
        (i) => i.price,
        (i) => i.image,
        (i) => i.thumbnail_url,
        keptPath,
        (i) => i.sort_order,
      ]),
    },
    {
      table: "variants",
      columns: ["id", "item_id", "name", "price"],
      values: await columnsOf(variants, [
        (v) => v.variant.id,
        (v) => v.itemId,
        (v) => v.variant.name,
        (v) => v.variant.price,
      ]),
    },
  ]);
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
  await db.batch([
    {
      query: "UPDATE items SET local_image_path = ? WHERE id = ?",
      columns: [entries.map((e) => e.path), entries.map((e) => e.itemId)],
    },
  ]);
}

// The rows each database last took from `syncTables`, which alone writes that table: the board
// asks the server every 30 s and mostly gets the same list, which then leaves the cache alone.
// Writes that overlapped leave nothing here (which of them landed last is not known), so the next
// list is written whatever it is.
const TABLE_FIELDS = ["id", "table_number", "name", "capacity", "location", "status"] as const;
const tablesWritten = new WeakMap<SqlHandle, string>();
let tableWritesInFlight = 0;
let tableWritesOverlapped = false;

export async function syncTables(tables: DiningTable[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const rows = tables.map((t) => TABLE_FIELDS.map((field) => t[field] as SqlValue));
  const written = JSON.stringify(rows);
  if (tablesWritten.get(db) === written) return;
  tablesWritten.delete(db);
  if (tableWritesInFlight > 0) tableWritesOverlapped = true;
  tableWritesInFlight += 1;
  let landed = false;
  try {
    await replaceLists(db, [
      {
        table: "tables",
        columns: TABLE_FIELDS,
        values: TABLE_FIELDS.map((_, column) => rows.map((row) => row[column])),
      },
    ]);
    landed = true;
  } finally {
    tableWritesInFlight -= 1;
    if (tableWritesInFlight === 0) {
      if (landed && !tableWritesOverlapped) tablesWritten.set(db, written);
      tableWritesOverlapped = false;
    }
  }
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
