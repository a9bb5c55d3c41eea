import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bill, DiningTable, MenuItem } from "../types";
import { resetConnectionForTests } from "./connection";
import { localDb } from "./localDb";
import { createSqlTestBinding, type SqlTestBinding } from "./sqlTestBinding";
import { installTestShell } from "./testShell";

let binding: SqlTestBinding;
let uninstall: () => void;
let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;

async function start(fileBytes?: Uint8Array): Promise<void> {
  uninstall?.();
  resetConnectionForTests();
  binding = await createSqlTestBinding(fileBytes);
  uninstall = installTestShell(binding.handlers);
}

const sqliteLines = () =>
  [...log.mock.calls, ...errors.mock.calls]
    .map((c) => String(c[0]))
    .filter((l) => l.startsWith("[SQLite]"));

const raw = (sql: string) => {
  const res = binding.database().exec(sql);
  return res.length ? res[0].values : [];
};

beforeEach(async () => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  await start();
});

afterEach(() => {
  uninstall();
  resetConnectionForTests();
  vi.restoreAllMocks();
});

const table = (id: number, table_number: string | number, extra: Partial<DiningTable> = {}) =>
  ({
    id,
    table_number,
    name: `T${id}`,
    capacity: 4,
    location: null,
    status: "available",
    ...extra,
  }) as DiningTable;

const item = (id: number, extra: Partial<MenuItem> = {}): MenuItem => ({
  id,
  category_id: 1,
  name: `Item ${id}`,
  price: 10,
  image: null,
  thumbnail_url: null,
  sort_order: id,
  ...extra,
});

describe("opening and schema", () => {
  it("creates the schema on a new file and upgrades nothing on a second start", async () => {
    await localDb.syncTables([table(1, "1")]);
    expect(sqliteLines()).toEqual([
      "[SQLite] Loading database: sqlite:kot.db",
      "[SQLite] Database loaded successfully",
      "[SQLite] Initializing tables...",
      "[SQLite] Tables initialized successfully",
    ]);
    expect(raw("PRAGMA table_info(orders)").map((r) => r[1])).toEqual([
      "local_id",
      "server_id",
      "table_id",
      "total_amount",
      "status",
      "synced",
      "created_at",
      "order_type",
      "in_doubt",
      "doubt_since",
    ]);
    expect(
      raw("PRAGMA table_info(pending_payments)")
        .map((r) => r[1])
        .slice(-12),
    ).toEqual([
      "customer_name",
      "customer_phone",
      "discount_amount",
      "discount_type",
      "order_type",
      "idempotency_key",
      "order_ids",
      "local_ids",
      "status",
      "refusal",
      "sent_at",
      "refusal_seen",
    ]);

    const installation = await localDb.getInstallationId();
    expect(installation).toMatch(/^[0-9a-f]{32}$/);

    const file = binding.exportFile();
    log.mockClear();
    await start(file);
    expect(await localDb.getTables()).toHaveLength(1);
    expect(sqliteLines()).toHaveLength(4);
    expect(errors).not.toHaveBeenCalled();
    // Made once: a second start keeps it, another file has its own.
    expect(await localDb.getInstallationId()).toBe(installation);
    expect(raw("SELECT COUNT(*) FROM installation")).toEqual([[1]]);
    await start();
    const other = await localDb.getInstallationId();
    expect(other).toMatch(/^[0-9a-f]{32}$/);
    expect(other).not.toBe(installation);
  });

  it("adds status to an older orders table, whose rows then read pending", async () => {
    const old = await createSqlTestBinding();
    old
      .database()
      .run(
        "CREATE TABLE orders (local_id TEXT PRIMARY KEY, server_id INTEGER, table_id INTEGER, total_amount REAL, synced INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
      );
    old
      .database()
      .run("INSERT INTO orders (local_id, table_id, total_amount) VALUES ('offline-1', 3, 20)");
    await start(old.exportFile());
    const [batch] = await localDb.getUnsyncedOrders();
    expect(batch).toMatchObject({
      local_id: "offline-1",
      status: "pending",
      order_type: "dine_in",
    });
  });

  it("keeps payments queued before the upgrade and gives each its own key once", async () => {
    const old = await createSqlTestBinding();
    old
      .database()
      .run(
        "CREATE TABLE pending_payments (id INTEGER PRIMARY KEY AUTOINCREMENT, table_id INTEGER NOT NULL, payment_method TEXT NOT NULL, amount_paid REAL NOT NULL, grand_total REAL NOT NULL, notes TEXT, synced INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
      );
    old
      .database()
      .run(
        "INSERT INTO pending_payments (table_id, payment_method, amount_paid, grand_total, synced) VALUES (3, 'cash', 200, 126, 0), (4, 'card', 50, 50, 0), (5, 'upi', 80, 80, 1)",
      );
    await start(old.exportFile());
    const upgraded = await localDb.getUnsyncedPendingPayments();
    expect(upgraded.map((p) => [p.table_id, p.grand_total, p.order_ids, p.local_ids])).toEqual([
      [3, 126, null, null],
      [4, 50, null, null],
    ]);
    // One taken off the queue before payments had a status was delivered: it hides nothing.
    expect(raw("SELECT table_id, status FROM pending_payments WHERE synced = 1")).toEqual([
      [5, "delivered"],
    ]);
    const keys = upgraded.map((p) => p.idempotency_key);
    expect(keys[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(keys[1]).not.toBe(keys[0]);

    await start(binding.exportFile());
    expect((await localDb.getUnsyncedPendingPayments()).map((p) => p.idempotency_key)).toEqual(
      keys,
    );
  });

  it("shares one opening among concurrent first calls and runs nothing before the schema exists", async () => {
    const loads = vi.fn(binding.handlers["plugin:sql|load"]);
    binding.handlers["plugin:sql|load"] = loads;
    const results = await Promise.all([
      localDb.getTables(),
      localDb.getCategories(),
      localDb.getUnsyncedOrders(),
    ]);
    expect(results).toEqual([[], [], []]);
    expect(loads).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
  });

  it("reports an upgrade that fails for any reason but its column being there", async () => {
    const execute = binding.handlers["plugin:sql|execute"];
    binding.handlers["plugin:sql|execute"] = (p) => {
      if ((p as { query: string }).query.includes("ADD COLUMN discount_type")) {
        throw "error returned from database: (code: 5) database is locked";
      }
      return execute(p);
    };
    uninstall();
    uninstall = installTestShell(binding.handlers);
    await expect(localDb.getTables()).rejects.toBe(
      "error returned from database: (code: 5) database is locked",
    );
    expect(errors.mock.calls.map((c: unknown[]) => c[0])).toContain(
      "[SQLite] Error during table initialization:",
    );
  });

  it("reports a failed load and tries again on the next call", async () => {
    binding.failNextLoads = 1;
    await expect(localDb.getTables()).rejects.toBe("unable to open database file");
    expect(errors.mock.calls[0][0]).toBe("[SQLite] Failed to get/init database:");
    expect(localDb.db).toBeNull();
    await expect(localDb.getTables()).resolves.toEqual([]);
    expect(localDb.db?.path).toBe("sqlite:kot.db");
  });

  it("touches nothing outside the desktop shell", async () => {
    uninstall();
    expect(localDb.getDB()).resolves.toBeNull();
    expect(await localDb.getTables()).toEqual([]);
    await localDb.saveOrder({ local_id: "offline-1", total_amount: 5 }, [
      { item_id: 1, quantity: 1, price: 5 },
    ]);
    expect(await localDb.getPendingTotalsByTable()).toEqual(new Map());
    expect(await localDb.countUnsyncedOrdersForTable(1)).toBe(0);
    expect(await localDb.getBillSnapshot(1)).toBeNull();
    expect(await localDb.getLocalSummaryStats()).toEqual({
      pending_sync_total: 0,
      unsynced_order_count: 0,
      orders: [],
    });
    expect(
      await localDb.getLocalBillForTable(4, { id: 4, table_number: "4", name: "Patio" }),
    ).toEqual({
      table: { id: 4, table_number: "4", name: "Patio" },
      orders: [],
      line_items: [],
      subtotal: 0,
      tax_amount: 0,
      discount_amount: 0,
      grand_total: 0,
      offline: true,
    });
    expect(sqliteLines()).toEqual([]);
    uninstall = () => {};
  });
});

describe("menu and tables cache", () => {
  it("stores a numeric table number as float text and orders tables as text", async () => {
    await localDb.syncTables([table(1, 12), table(2, "12"), table(3, "2"), table(4, "10")]);
    const rows = await localDb.getTables();
    expect(rows.map((t) => [t.id, t.table_number])).toEqual([
      [4, "10"],
      [2, "12"],
      [1, "12.0"],
      [3, "2"],
    ]);
    expect(rows[0]).toEqual({
      id: 4,
      table_number: "10",
      name: "T4",
      capacity: 4,
      location: null,
      status: "available",
    });
  });

  it("keeps thumbnail paths by item id, stores variants under their item and filters by category", async () => {
    const menu = [
      item(7, {
        variants: [
          { id: 2, item_id: 99, name: "Large", price: 15 },
          { id: 1, name: "Small", price: 8 },
        ],
      }),
      item(8, { category_id: 3 }),
      item(9, { sort_order: null }),
    ];
    await localDb.syncItems(menu);
    await localDb.updateLocalImagePath(7, "thumbnails/7-tea.png");
    await localDb.updateLocalImagePath(8, "");
    await localDb.syncItems(menu);
    const all = await localDb.getItems();
    expect(all.map((i) => i.id)).toEqual([9, 7, 8]);
    expect(all[1].local_image_path).toBe("thumbnails/7-tea.png");
    expect(all[2].local_image_path).toBeNull();
    expect(all[1].variants).toEqual([
      { id: 1, item_id: 7, name: "Small", price: 8 },
      { id: 2, item_id: 7, name: "Large", price: 15 },
    ]);
    expect(all[0].variants).toEqual([]);
    expect((await localDb.getItems(0)).length).toBe(3);
    expect((await localDb.getItems(3)).map((i) => i.id)).toEqual([8]);
    // An id sent as text finds no retained path.
    await localDb.syncItems([item("7" as unknown as number)]);
    expect((await localDb.getItems())[0].local_image_path).toBeNull();
  });

  it("orders categories by sort_order with unsorted ones first", async () => {
    await localDb.syncCategories([
      { id: 1, name: "B", slug: "b", sort_order: 2 },
      { id: 2, name: "A", slug: null, sort_order: 1 },
      { id: 3, name: "N", slug: null, sort_order: null },
    ]);
    expect((await localDb.getCategories()).map((c) => c.id)).toEqual([3, 2, 1]);
    await localDb.syncCategories([]);
    expect(await localDb.getCategories()).toEqual([]);
  });

  it("rewrites the tables only when the list differs from the one it last wrote", async () => {
    const rewrites = () => binding.statements.filter((q) => q === "DELETE FROM tables").length;
    await localDb.syncTables([table(1, "1"), table(2, "2")]);
    await localDb.syncTables([table(1, "1"), table(2, "2")]);
    expect(rewrites()).toBe(1);
    await localDb.syncTables([table(1, "1"), table(2, "2", { status: "occupied" })]);
    expect(rewrites()).toBe(2);
    await expect(
      localDb.syncTables([{ ...table(3, "3"), table_number: undefined } as unknown as DiningTable]),
    ).rejects.toMatch(/NOT NULL/);
    // Two at once: whichever landed last, the next list is written again.
    await Promise.all([
      localDb.syncTables([table(1, "1")]),
      localDb.syncTables([table(1, "1"), table(2, "2", { status: "occupied" })]),
    ]);
    const before = rewrites();
    await localDb.syncTables([table(1, "1"), table(2, "2", { status: "occupied" })]);
    expect(rewrites()).toBe(before + 1);
    expect((await localDb.getTables()).map((t) => [t.id, t.status])).toEqual([
      [1, "available"],
      [2, "occupied"],
    ]);
  });

  it("leaves the previous list whole when a rewrite fails part-way", async () => {
    await localDb.syncTables([table(1, "1"), table(2, "2")]);
    await expect(
      localDb.syncTables([
        table(5, "5"),
        { ...table(6, "6"), table_number: undefined } as unknown as DiningTable,
      ]),
    ).rejects.toMatch(/NOT NULL constraint failed: tables.table_number/);
    expect((await localDb.getTables()).map((t) => t.id)).toEqual([1, 2]);

    await localDb.syncItems([item(1, { variants: [{ id: 1, name: "V", price: 1 }] }), item(2)]);
    await localDb.updateLocalImagePath(2, "thumbnails/2-x.png");
    await expect(localDb.syncItems([item(1), item(1)])).rejects.toMatch(/UNIQUE constraint failed/);
    const items = await localDb.getItems();
    expect(items.map((i) => [i.id, i.variants.length, i.local_image_path])).toEqual([
      [1, 1, null],
      [2, 0, "thumbnails/2-x.png"],
    ]);

    await expect(
      localDb.syncCategories([{ id: 1.5, name: "X", slug: null, sort_order: 1 }]),
    ).rejects.toMatch(/datatype mismatch/);
  });
});

describe("a rewrite larger than one piece", () => {
  // 1300 items with three variants each: 5200 rows, more than one piece.
  const menu = (from: number) =>
    Array.from({ length: 1300 }, (_, i) =>
      item(from + i, {
        variants: [0, 1, 2].map((v) => ({ id: (from + i) * 3 + v, name: `V${v}`, price: 5 + v })),
      }),
    );
  const counts = () => raw("SELECT (SELECT count(*) FROM items), (SELECT count(*) FROM variants)");

  it("writes in pieces the readers never see until the whole list is in place", async () => {
    await localDb.syncItems([item(1, { variants: [{ id: 3, name: "V", price: 1 }] })]);
    await localDb.updateLocalImagePath(1, "thumbnails/1-a.png");
    const seenWhileStaging: unknown[] = [];
    const batch = binding.handlers["plugin:sql|batch"];
    binding.handlers["plugin:sql|batch"] = (payload) => {
      const text = JSON.stringify(payload);
      if (text.includes("INSERT INTO rewrite_staging")) seenWhileStaging.push(counts()[0]);
      return batch(payload);
    };
    await localDb.syncItems(menu(1));
    expect(seenWhileStaging.length).toBeGreaterThan(1);
    expect(new Set(seenWhileStaging.map((c) => JSON.stringify(c)))).toEqual(new Set(["[1,1]"]));
    expect(counts()).toEqual([[1300, 3900]]);
    expect(raw("SELECT count(*) FROM rewrite_staging")).toEqual([[0]]);
    const items = await localDb.getItems();
    expect(items[0]).toMatchObject({ id: 1, local_image_path: "thumbnails/1-a.png", price: 10 });
    expect(items[0].variants.map((v) => [v.id, v.item_id, v.name])).toEqual([
      [3, 1, "V0"],
      [4, 1, "V1"],
      [5, 1, "V2"],
    ]);
    expect(items.at(-1)?.variants.map((v) => v.id)).toEqual([3900, 3901, 3902]);
  });

  it.each([
    [
      "a repeated id",
      (list: MenuItem[]) => [...list, list[7]],
      /UNIQUE constraint failed: items.id/,
    ],
    [
      "a variant without a name",
      (list: MenuItem[]) => [...list, item(9000, { variants: [{ id: 1, price: 1 } as never] })],
      /NOT NULL constraint failed: variants.name/,
    ],
    ["a fractional id", (list: MenuItem[]) => [...list, item(9001.5)], /datatype mismatch/],
  ])("fails with the bridge's text on %s and leaves the old list whole", async (_, spoil, text) => {
    await localDb.syncItems(menu(1));
    await expect(localDb.syncItems(spoil(menu(5000)))).rejects.toMatch(text);
    expect(counts()).toEqual([[1300, 3900]]);
    expect((await localDb.getItems())[0].id).toBe(1);
    expect(raw("SELECT count(*) FROM rewrite_staging")).toEqual([[0]]);
  });
});

describe("outbox and pending payments", () => {
  const names = { idempotency_key: "k1", order_ids: [7, 9], local_ids: ["offline-A"] };

  it("saves batches with their defaults and lists the unsynced ones with their lines", async () => {
    await localDb.syncItems([item(1), item(2)]);
    await localDb.saveOrder({ local_id: "offline-A", table_id: 3, total_amount: 20 }, [
      { item_id: 1, quantity: 2, price: 10 },
      { item_id: 2, quantity: 1, price: 5, variant_id: null, note: "no ice" },
    ]);
    await localDb.saveOrder({ local_id: "offline-B", table_id: 3, total_amount: 10 }, [
      { item_id: 1, quantity: 1, price: 10 },
    ]);
    await localDb.saveOrder({ local_id: "offline-C", total_amount: 5, order_type: "takeaway" }, [
      { item_id: 2, quantity: 1, price: 5 },
    ]);
    await localDb.markSynced("offline-B", 501);
    await localDb.markOrdersPaidOfflineForTable(3, ["offline-A", "offline-B"]);

    const orders = await localDb.getUnsyncedOrders();
    expect(orders.map((o) => o.local_id)).toEqual(["offline-A", "offline-C"]);
    expect(orders[0]).toMatchObject({
      table_id: 3,
      status: "paid_offline",
      order_type: "dine_in",
      synced: 0,
      server_id: null,
    });
    expect(orders[1]).toMatchObject({
      table_id: null,
      status: "pending",
      order_type: "takeaway",
      synced: 0,
    });
    expect(
      orders[0].items.map((l) => [l.item_id, l.quantity, l.price, l.variant_id, l.note]),
    ).toEqual([
      [1, 2, 10, null, null],
      [2, 1, 5, null, "no ice"],
    ]);
    expect(orders[0].created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(
      raw("SELECT status, synced, server_id FROM orders WHERE local_id = 'offline-B'"),
    ).toEqual([["pending", 1, 501]]);
  });

  it("writes nothing of a batch whose line fails", async () => {
    await localDb.saveOrder({ local_id: "offline-1", table_id: 1, total_amount: 1 }, [
      { item_id: 1, quantity: 1, price: 1 },
    ]);
    // A line that fails (here a refusing trigger) must take its batch row with it.
    binding
      .database()
      .run(
        "CREATE TRIGGER refuse BEFORE INSERT ON order_items WHEN NEW.price = 99 BEGIN SELECT RAISE(ABORT, 'disk full'); END",
      );
    await expect(
      localDb.saveOrder({ local_id: "offline-3", table_id: 1, total_amount: 100 }, [
        { item_id: 1, quantity: 1, price: 1 },
        { item_id: 2, quantity: 1, price: 99 },
      ]),
    ).rejects.toMatch(/disk full/);
    expect(raw("SELECT local_id FROM orders ORDER BY local_id").flat()).toEqual(["offline-1"]);
    expect(raw("SELECT COUNT(*) FROM order_items")).toEqual([[1]]);
    await expect(localDb.saveOrder({ local_id: "offline-1", total_amount: 1 }, [])).rejects.toMatch(
      /UNIQUE/,
    );
    // A total that is no amount would be stored as NULL.
    for (const total of [NaN, Infinity, -1]) {
      await expect(
        localDb.saveOrder({ local_id: "offline-4", table_id: 1, total_amount: total }, [
          { item_id: 1, quantity: 1, price: 1 },
        ]),
      ).rejects.toThrow(/is not an amount/);
    }
    expect(raw("SELECT local_id FROM orders ORDER BY local_id").flat()).toEqual(["offline-1"]);
  });

  it("sums open batches per table and counts every unsynced batch", async () => {
    await localDb.saveOrder({ local_id: "offline-1", table_id: 3, total_amount: 30 }, []);
    await localDb.markOrdersPaidOfflineForTable(3, ["offline-1"]);
    await localDb.saveOrder({ local_id: "offline-2", table_id: 3, total_amount: 100 }, []);
    await localDb.saveOrder({ local_id: "offline-3", table_id: 3, total_amount: 50.5 }, []);
    await localDb.saveOrder({ local_id: "offline-4", table_id: 4, total_amount: 7 }, []);
    await localDb.saveOrder({ local_id: "offline-5", table_id: 4, total_amount: 9 }, []);
    await localDb.markSynced("offline-5", 9);
    const totals = await localDb.getPendingTotalsByTable();
    expect(totals.get(3)).toBe(150.5);
    expect(totals.get(4)).toBe(7);
    expect(await localDb.countUnsyncedOrdersForTable(3)).toBe(3);
    expect(await localDb.countUnsyncedOrdersForTable(4)).toBe(1);
    // Only the named pending batches of the table change, not one saved after the bill was
    // read; a second call changes nothing.
    for (let i = 0; i < 2; i++) {
      await localDb.markOrdersPaidOfflineForTable(3, ["offline-2", "offline-4", "offline-5"]);
    }
    expect(raw("SELECT local_id, status FROM orders ORDER BY local_id")).toEqual([
      ["offline-1", "paid_offline"],
      ["offline-2", "paid_offline"],
      ["offline-3", "pending"],
      ["offline-4", "pending"],
      ["offline-5", "pending"],
    ]);
  });

  it("recomputes a batch's total when a line goes and drops the batch with its last line", async () => {
    await localDb.saveOrder({ local_id: "offline-1", table_id: 1, total_amount: 105 }, [
      { item_id: 1, quantity: 2, price: 40 },
      { item_id: 2, quantity: 1, price: 25 },
    ]);
    const [first, second] = (await localDb.getUnsyncedOrders())[0].items;
    await localDb.deleteOrderItemRow(first.id);
    expect(raw("SELECT total_amount FROM orders")).toEqual([[25]]);
    await localDb.deleteOrderItemRow(999);
    await localDb.deleteOrderItemRow(second.id);
    expect(raw("SELECT COUNT(*) FROM orders")).toEqual([[0]]);
  });

  it("queues payments in order with what they pay and nulls for what was not given", async () => {
    await localDb.savePendingPayment({
      table_id: 2,
      payment_method: "cash",
      amount_paid: 300,
      grand_total: 284,
      ...names,
    });
    await localDb.savePendingPayment({
      table_id: 3,
      payment_method: "card",
      amount_paid: 100,
      grand_total: 100,
      notes: "Offline — Table 3",
      customer_name: "Asha",
      discount_amount: 10,
      discount_type: "percentage",
      ...names,
      idempotency_key: "k2",
    });
    const queued = await localDb.getUnsyncedPendingPayments();
    expect(queued.map((p) => p.table_id)).toEqual([2, 3]);
    expect(queued[0]).toMatchObject({
      notes: null,
      customer_name: null,
      customer_phone: null,
      discount_amount: null,
      discount_type: null,
      order_type: null,
      synced: 0,
      ...names,
    });
    await localDb.markPendingPaymentSynced(queued[0].id);
    expect((await localDb.getUnsyncedPendingPayments()).map((p) => p.table_id)).toEqual([3]);
    await expect(
      localDb.savePendingPayment({
        table_id: 2,
        payment_method: "cash",
        amount_paid: NaN,
        grand_total: 1,
        ...names,
      }),
    ).rejects.toMatch(/NOT NULL constraint failed: pending_payments.amount_paid/);
  });
});

describe("snapshots and local bills", () => {
  const ref = { id: 5, table_number: "5", name: "Window" };

  it("builds the local bill: names, order numbers and paise rounding", async () => {
    await localDb.syncItems([
      item(1, {
        name: "Tea",
        variants: [
          { id: 11, name: "Large", price: 12 },
          { id: 12, name: "", price: 9 },
        ],
      }),
    ]);
    await localDb.saveOrder(
      { local_id: "offline-1718000000001", table_id: 5, total_amount: 25.625 },
      [
        { item_id: 1, quantity: 2, price: 10.25, variant_id: 11 },
        { item_id: 1, quantity: 1, price: 5.125, variant_id: 12 },
      ],
    );
    await localDb.saveOrder(
      { local_id: "offline-1718000000002", table_id: 5, total_amount: 0, order_type: "takeaway" },
      [
        { item_id: 404, quantity: 1, price: 0 },
        { item_id: 404, quantity: 1, price: 0, variant_id: 11 },
      ],
    );
    binding
      .database()
      .run("UPDATE orders SET created_at = '2024-01-01 10:00:00' WHERE local_id LIKE '%1'");
    binding
      .database()
      .run("UPDATE orders SET created_at = '2024-01-01 10:00:01' WHERE local_id LIKE '%2'");
    const bill = await localDb.getLocalBillForTable(5, ref);
    expect(bill.line_items!.map((l) => [l.item_name, l.order_no, l.subtotal])).toEqual([
      ["Tea (Large)", "718000000001", 20.5],
      ["Tea", "718000000001", 5.125],
      ["Item", "718000000002", 0],
      ["Item (Large)", "718000000002", 0],
    ]);
    expect(bill.orders!.map((o) => [o.order_no, o.grand_total])).toEqual([
      ["8000000001", 25.625],
      ["8000000002", 0],
    ]);
    expect(bill).toMatchObject({
      subtotal: 25.63,
      grand_total: 25.63,
      tax_amount: 0,
      discount_amount: 0,
      offline: true,
      order_type: "dine_in",
      table: ref,
    });
    expect((await localDb.getLocalSummaryStats()).orders[0].order_no).toBe("00000002");
  });

  it("gives the empty local bill when the table's only batch is paid offline or synced", async () => {
    await localDb.saveOrder({ local_id: "offline-1", table_id: 5, total_amount: 10 }, [
      { item_id: 1, quantity: 1, price: 10 },
    ]);
    await localDb.saveOrder({ local_id: "offline-2", table_id: 6, total_amount: 10 }, [
      { item_id: 1, quantity: 1, price: 10 },
    ]);
    await localDb.markOrdersPaidOfflineForTable(5, ["offline-1"]);
    await localDb.markSynced("offline-2", 1);
    for (const id of [5, 6]) {
      const bill = await localDb.getLocalBillForTable(id, { ...ref, id });
      expect(bill.line_items).toEqual([]);
      expect(bill.offline).toBe(true);
      expect("order_type" in bill).toBe(false);
    }
  });

  it.each([
    [
      "server and local",
      {
        grand_total: 105,
        subtotal: 100,
        tax_amount: 5,
        line_items: [{ order_id: 9, item_name: "S" }],
      },
      {
        grand_total: 40,
        subtotal: 40,
        order_type: "dine_in",
        line_items: [{ order_id: "offline-1", item_name: "L" }],
      },
      {
        grand_total: 145,
        subtotal: 140,
        tax_amount: 5,
        discount_amount: 0,
        order_type: "dine_in",
        names: ["S", "L"],
      },
    ],
    [
      "neither",
      null,
      null,
      {
        grand_total: 0,
        subtotal: 0,
        tax_amount: 0,
        discount_amount: 0,
        order_type: "dine_in",
        names: [],
      },
    ],
    [
      "text amounts",
      {
        grand_total: "100.10",
        subtotal: "95.2",
        tax_amount: "4.9",
        discount_amount: "0",
        order_type: "takeaway",
        table: { id: 1, table_number: "1", name: "A" },
        extra: 1,
      },
      { grand_total: 0.2, subtotal: 0.1 },
      {
        grand_total: 100.3,
        subtotal: 95.3,
        tax_amount: 4.9,
        discount_amount: 0,
        order_type: "takeaway",
        names: [],
      },
    ],
  ])("merges %s", (_name, server, local, expected) => {
    const { names, ...amounts } = expected;
    const merged = localDb.mergeRemoteBillWithLocal(
      server as Bill | null,
      local as Bill | null,
      ref,
    );
    expect(merged).toMatchObject(amounts);
    expect(merged.line_items!.map((l) => l.item_name)).toEqual(names);
    expect(merged.table).toEqual((server as Bill | null)?.table ?? ref);
  });

  it.each([
    ["this till's batch", "mine", 0],
    ["a batch from a server that names no installation", undefined, 0],
    ["another till's batch with the same local_id", "other", 1],
  ])("leaves out a local batch the server holds: %s", (_name, installation, localLeft) => {
    const server = {
      orders: [
        {
          id: 9,
          order_no: "ORD-9",
          grand_total: 40,
          local_id: "offline-1",
          installation_id: installation,
        },
      ],
      line_items: [{ order_id: 9, item_name: "Server Dosa", subtotal: 40 }],
      subtotal: 40,
      grand_total: 42,
    } as Bill;
    const local = {
      orders: [{ id: "offline-1", order_no: "1", grand_total: 40, installation_id: "mine" }],
      line_items: [{ order_id: "offline-1", item_name: "Local Dosa", subtotal: 40 }],
      subtotal: 40,
      grand_total: 40,
    } as Bill;
    const merged = localDb.mergeRemoteBillWithLocal(server, local, ref);
    expect(merged.line_items!.length - 1).toBe(localLeft);
    expect(merged.subtotal).toBe(40 + 40 * localLeft);
  });

  it("keeps one snapshot per table, skips unreadable ones and keeps the old one when a write fails", async () => {
    await localDb.saveBillSnapshot(2, { grand_total: 100 });
    await localDb.saveBillSnapshot(2, { grand_total: "210.50", line_items: [] });
    binding
      .database()
      .run("INSERT INTO table_bill_snapshots (table_id, payload) VALUES (3, '{not json')");
    await localDb.saveBillSnapshot(4, { subtotal: 1 });
    expect(await localDb.getBillSnapshot(2)).toEqual({ grand_total: "210.50", line_items: [] });
    expect(await localDb.getBillSnapshot(3)).toBeNull();
    expect(await localDb.getSnapshotGrandTotalsByTable()).toEqual(
      new Map([
        [2, 210.5],
        [4, 0],
      ]),
    );
    await expect(localDb.saveBillSnapshot(2, undefined as unknown as Bill)).rejects.toMatch(
      /NOT NULL/,
    );
    expect(await localDb.getBillSnapshot(2)).toEqual({ grand_total: "210.50", line_items: [] });
    await localDb.clearBillSnapshot(2);
    expect(await localDb.getBillSnapshot(2)).toBeNull();
  });

  it("sums only the newest 50 of 60 open batches", async () => {
    for (let i = 0; i < 60; i++) {
      await localDb.saveOrder(
        { local_id: `offline-${1700000000000 + i}`, table_id: i % 2 ? 1 : null, total_amount: i },
        [],
      );
    }
    binding
      .database()
      .run(
        "UPDATE orders SET created_at = datetime('2024-01-01 00:00:00', '+' || CAST(substr(local_id, -2) AS INTEGER) || ' seconds')",
      );
    const stats = await localDb.getLocalSummaryStats();
    expect(stats.unsynced_order_count).toBe(50);
    // Batches 10..59 are the newest; their totals add to 1725.
    expect(stats.pending_sync_total).toBe(1725);
    expect(stats.orders[0]).toEqual({
      id: "offline-1700000000059",
      order_no: "00000059",
      table_id: 1,
      grand_total: 59,
      status: "pending",
    });
    expect(stats.orders.at(-1)!.id).toBe("offline-1700000000010");
    expect(stats.orders[1].table_id).toBeNull();
  });
});
