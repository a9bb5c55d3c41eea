import { readdirSync } from "node:fs";
import path from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { localDb } from "../data/localDb";
import { resetConnectionForTests } from "../data/connection";
import { createSqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell } from "../data/testShell";
import { SettingsStore } from "../settings";
import { demoServerAvailable } from "./demoServerForTests";
import { useDemoShell } from "./demoShellForTests";

let api: typeof import("./apiClient");
let sync: typeof import("./sync");
let stamp = 1700000000000;

type Row = Record<string, unknown>;
const byId = (a: { id?: unknown }, b: { id?: unknown }) => Number(a.id) - Number(b.id);

async function queueBatch(tableId: number | null, itemId = 5, note: string | null = null) {
  const localId = `offline-${stamp++}`;
  await localDb.saveOrder(
    {
      local_id: localId,
      table_id: tableId,
      total_amount: 100,
      order_type: tableId ? "dine_in" : "takeaway",
    },
    [{ item_id: itemId, quantity: 2, price: 50, note }],
  );
  return localId;
}

describe.skipIf(!demoServerAvailable)("synchronisation against the demo server", () => {
  const shell = useDemoShell();
  const postsTo = shell.postsTo;
  let server: typeof shell.server;

  beforeAll(async () => {
    server = shell.server;
    api = await import("./apiClient");
    sync = await import("./sync");
  });

  it("pulls menu and tables, snapshots busy tables and caches thumbnails", async () => {
    await api.apiClient.post("/billing/orders", {
      table_id: 2,
      order_type: "dine_in",
      items: [{ item_id: 5, quantity: 1 }],
    });
    expect(await sync.syncData()).toBeNull();

    // Each cached row holds exactly the stored fields of what the server sent, a missing one as null.
    const served = async <T extends Row>(route: string, field: string) =>
      ((await api.apiClient.get<Record<string, T[]>>(route)).data[field] ?? []).sort(byId);
    const pick = (record: Record<string, unknown>, fields: string[]) =>
      Object.fromEntries(fields.map((f) => [f, record[f] ?? null]));
    const categories = await served<Row>("/billing/categories", "categories");
    const tables = await served<Row>("/billing/tables", "tables");
    const items = await served<Row & { variants?: Row[] }>("/billing/items", "items");
    expect(items.some((i) => (i.variants ?? []).length > 0)).toBe(true);
    expect((await localDb.getCategories()).sort(byId)).toEqual(
      categories.map((c) => pick(c, ["id", "name", "slug", "sort_order"])),
    );
    expect((await localDb.getTables()).sort(byId)).toEqual(
      tables.map((t) => pick(t, ["id", "table_number", "name", "capacity", "location", "status"])),
    );
    const withoutPath = ({ local_image_path: _, ...row }: { local_image_path: unknown }) => row;
    expect((await localDb.getItems()).map(withoutPath).sort(byId)).toEqual(
      items.map((i) => ({
        ...pick(i, ["id", "category_id", "name", "price", "image", "thumbnail_url", "sort_order"]),
        variants: (i.variants ?? [])
          .map((v) => ({ id: v.id, ...pick(v, ["name", "price"]), item_id: i.id }))
          .sort(byId),
      })),
    );
    expect(await localDb.getBillSnapshot(2)).toMatchObject({ table: { id: 2 } });
    expect(await localDb.getBillSnapshot(1)).toBeNull();

    // The thumbnail run is not awaited by the pull; run it again and wait.
    const { cacheItemImages, thumbnailSrc } = await import("./thumbnailCache");
    await cacheItemImages(items as never[]);
    const files = readdirSync(path.join(shell.appData, "thumbnails"));
    expect(files.length).toBe(items.filter((i) => i.thumbnail_url || i.image_url).length);
    const cached = await localDb.getItems();
    expect(
      cached.every(
        (i) => i.local_image_path === null || i.local_image_path.startsWith("thumbnails/"),
      ),
    ).toBe(true);
    expect(cached.filter((i) => i.local_image_path).length).toBe(files.length);
    expect(await thumbnailSrc(cached.find((i) => i.local_image_path)!.local_image_path)).toMatch(
      /^asset:\/\/localhost\/%2F/,
    );
  });

  it.each([
    ["has_orders true with a total of 0", { id: 3, has_orders: true, running_total: 0 }, true],
    ["has_orders 1 with a total of 0", { id: 3, has_orders: 1, running_total: 0 }, false],
    ["a total given as text", { id: 3, has_orders: false, running_total: "12.50" }, true],
    ["a total that is no number", { id: 3, has_orders: "true", running_total: "n/a" }, false],
    ["id 0", { id: 0, has_orders: true, running_total: 40 }, false],
  ])("the prefetch of a table with %s (%j) fetches its bill: %s", async (_, table, fetched) => {
    await sync.prefetchBillSnapshots([table as never]);
    const billReads = (await server.requests())
      .filter((r) => r.method === "GET" && /^\/api\/billing\/tables\/\d+\/bill$/.test(r.path))
      .map((r) => r.path);
    expect(billReads).toEqual(fetched ? [`/api/billing/tables/${table.id}/bill`] : []);
    expect((await localDb.getBillSnapshot(table.id)) !== null).toBe(fetched);
  });

  it("offline: the pull fails with the fixed text and every batch's push failure is logged", async () => {
    const a = await queueBatch(1);
    const b = await queueBatch(2);
    SettingsStore.set("api_base", "http://127.0.0.1:1");
    expect(await sync.syncData()).toBe("Could not refresh menu from server");
    expect(console.warn).toHaveBeenCalledWith(
      "Menu/table pull failed (offline or server error):",
      expect.any(String),
    );
    const pushErrors = vi.mocked(console.error).mock.calls.map((c) => c[0]);
    expect(pushErrors).toEqual(
      expect.arrayContaining([`Failed to push order ${a}:`, `Failed to push order ${b}:`]),
    );
    expect((await localDb.getUnsyncedOrders()).length).toBe(2);
  });

  it("a reply without list fields empties that part of the cache", async () => {
    await sync.syncData();
    await server.fault({
      path: "/api/billing/tables",
      method: "GET",
      count: 1,
      mode: "status",
      status: 200,
      body: {},
    });
    expect(await sync.syncData()).toBeNull();
    expect(await localDb.getTables()).toEqual([]);
    expect((await localDb.getItems()).length).toBeGreaterThan(0);
  });

  it.each([
    ["a captive portal's page", { raw_body: "<html><title>Sign in to Wi-Fi</title></html>" }],
    ["a list of the wrong type", { body: { tables: { "1": { id: 1, table_number: "1" } } } }],
    ["a null list", { body: { tables: null } }],
    ["a reply that is no object", { body: "tables" }],
  ])("a pull answered with %s fails and leaves every cache as it was", async (_, reply) => {
    expect(await sync.syncData()).toBeNull();
    const caches = async () => [
      await localDb.getCategories(),
      await localDb.getItems(),
      await localDb.getTables(),
    ];
    const before = await caches();
    expect(before.every((cache) => cache.length > 0)).toBe(true);
    await server.fault({
      path: "/api/billing/tables",
      method: "GET",
      count: 1,
      mode: "status",
      status: 200,
      ...reply,
    });
    expect(await sync.syncData()).toMatch(
      /^The tables (reply is not a JSON object|list in the reply is not a list)$/,
    );
    expect(await caches()).toEqual(before);
  });

  it("an empty list still empties its cache", async () => {
    await sync.syncData();
    await server.fault({
      path: "/api/billing/tables",
      method: "GET",
      count: 1,
      mode: "status",
      status: 200,
      body: { tables: [] },
    });
    expect(await sync.syncData()).toBeNull();
    expect(await localDb.getTables()).toEqual([]);
  });

  it("keeps a batch whose reply lacks success, silently", async () => {
    const id = await queueBatch(1);
    await server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "status",
      status: 200,
      body: { order: { id: 99 } },
    });
    await sync.pushPendingOrders();
    expect((await localDb.getUnsyncedOrders()).map((o) => o.local_id)).toEqual([id]);
    expect(console.error).not.toHaveBeenCalled();
  });

  it("sends the outbox body with local_id, optional fields left out", async () => {
    const id = await queueBatch(null, 5, "");
    await sync.pushPendingOrders();
    const [post] = await postsTo("/api/billing/orders");
    expect(JSON.parse(post.body)).toEqual({
      table_id: null,
      order_type: "takeaway",
      items: [{ item_id: 5, quantity: 2 }],
      local_id: id,
      installation_id: await localDb.getInstallationId(),
    });
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
  });

  it("two tills pushing the same local_id each keep their batch; a repeat gets the first order", async () => {
    const sameMillisecond = `offline-${stamp++}`;
    const confirmAndPush = async () => {
      await localDb.saveOrder(
        { local_id: sameMillisecond, table_id: 3, total_amount: 100, order_type: "dine_in" },
        [{ item_id: 5, quantity: 2, price: 50 }],
      );
      await sync.pushPendingOrders();
    };
    await confirmAndPush();
    const otherTill = await createSqlTestBinding();
    installTestShell({ ...shell.handlers, ...otherTill.handlers });
    resetConnectionForTests();
    try {
      await confirmAndPush();
      const orders = (await server.state()).orders.filter((o) => o.local_id === sameMillisecond);
      expect(orders).toHaveLength(2);
      expect(new Set(orders.map((o) => o.installation_id)).size).toBe(2);
      expect(orders[1].installation_id).toBe(await localDb.getInstallationId());

      // The second till's reply was lost: its batch goes again and is answered with its order.
      otherTill.database().run("UPDATE orders SET synced = 0, server_id = NULL");
      await sync.pushPendingOrders();
      expect(otherTill.database().exec("SELECT synced, server_id FROM orders")[0].values).toEqual([
        [1, orders[1].id],
      ]);
      expect((await server.state()).orders).toHaveLength(2);
    } finally {
      installTestShell({ ...shell.handlers, ...shell.sql.handlers });
      resetConnectionForTests();
    }
  });

  it("replays a payment only after its table's batches are in, in the same run", async () => {
    const batch = await queueBatch(2);
    await localDb.savePendingPayment({
      table_id: 2,
      payment_method: "cash",
      amount_paid: 500,
      grand_total: 252,
      notes: "Offline — Table T-02",
      idempotency_key: "k-table-2",
      order_ids: [],
      local_ids: [batch],
    });
    await localDb.markOrdersPaidOfflineForTable(2, [batch]);
    await server.fault({ path: "/api/billing/orders", method: "POST", count: 1, mode: "status" });
    await sync.pushPendingOrders();
    expect(await postsTo("/api/billing/tables/2/process-bill")).toEqual([]);
    expect((await localDb.getUnsyncedPendingPayments()).length).toBe(1);

    await sync.pushPendingOrders();
    const log = (await server.requests()).map((r) => `${r.method} ${r.path}`);
    expect(log.slice(-2)).toEqual([
      "POST /api/billing/orders",
      "POST /api/billing/tables/2/process-bill",
    ]);
    expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
    const [replay] = await postsTo("/api/billing/tables/2/process-bill");
    expect(JSON.parse(replay.body)).toEqual({
      payment_method: "cash",
      amount_paid: 500,
      notes: "Offline — Table T-02",
      order_ids: [],
      local_ids: [batch],
      installation_id: await localDb.getInstallationId(),
      amount_due: 252,
      idempotency_key: "k-table-2",
    });
    const { orders, payments } = await server.state();
    expect(orders.map((o) => [o.local_id, o.status])).toEqual([[batch, "paid"]]);
    expect(payments.map((p) => p.amount_due)).toEqual([252]);
  });

  it("keeps a refused payment queued and logged, even when the table's bill reads 0", async () => {
    await localDb.savePendingPayment({
      table_id: 3,
      payment_method: "card",
      amount_paid: 10,
      grand_total: 10,
      idempotency_key: "k-table-3",
      order_ids: [999],
      local_ids: [],
    });
    for (let run = 0; run < 2; run++) await sync.tryProcessPendingPayments();
    expect((await localDb.getUnsyncedPendingPayments()).map((p) => p.id)).toHaveLength(1);
    expect(await postsTo("/api/billing/tables/3/process-bill")).toHaveLength(2);
    expect(console.error).toHaveBeenCalledWith(
      expect.stringMatching(/^Pending payment \d+ could not be applied yet:$/),
      expect.objectContaining({ message: expect.stringMatching(/Nothing was settled\.$/) }),
    );
    expect((await server.state()).payments).toEqual([]);
  });

  it("sends empty notes as the offline-sync text and a discount only when above 0", async () => {
    await api.apiClient.post("/billing/orders", {
      table_id: 4,
      order_type: "dine_in",
      items: [{ item_id: 5, quantity: 1 }],
    });
    await localDb.savePendingPayment({
      table_id: 4,
      payment_method: "online",
      amount_paid: 300,
      grand_total: 300,
      notes: "",
      customer_name: "Asha",
      customer_phone: "",
      discount_amount: 0,
      discount_type: "percentage",
      idempotency_key: "k-table-4",
      order_ids: [1],
      local_ids: [],
    });
    await sync.tryProcessPendingPayments();
    const [replay] = await postsTo("/api/billing/tables/4/process-bill");
    expect(JSON.parse(replay.body)).toEqual({
      payment_method: "online",
      amount_paid: 300,
      notes: "Corvane offline sync",
      customer_name: "Asha",
      order_ids: [1],
      local_ids: [],
      amount_due: 300,
      idempotency_key: "k-table-4",
    });
  });

  it("overlapping runs post each batch exactly once", async () => {
    const ids = [await queueBatch(1), await queueBatch(2), await queueBatch(null)];
    await server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: -1,
      mode: "delay",
      delay_ms: 50,
    });
    await Promise.all([
      sync.syncData(),
      sync.syncData(),
      sync.pushPendingOrders(),
      sync.syncData(),
    ]);
    const posted = (await postsTo("/api/billing/orders")).map((r) => JSON.parse(r.body).local_id);
    expect(posted.sort()).toEqual([...ids].sort());
    expect((await server.state()).orders.length).toBe(3);
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
  });

  it("a push called while one runs resolves only after a batch saved meanwhile is posted", async () => {
    const first = await queueBatch(1);
    await server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "delay",
      delay_ms: 300,
    });
    const running = sync.pushPendingOrders();
    // The running push has read the outbox once its post has reached the server.
    for (let i = 0; i < 100 && (await postsTo("/api/billing/orders")).length === 0; i++) {
      await new Promise((r) => setTimeout(r, 10));
    }
    const second = await queueBatch(2);
    await sync.pushPendingOrders();
    const onServer = (await server.state()).orders.map((o) => o.local_id);
    expect(onServer.sort()).toEqual([first, second].sort());
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
    await running;
    expect((await postsTo("/api/billing/orders")).length).toBe(2);
  });

  it("a batch whose reply was lost reaches the server once", async () => {
    const id = await queueBatch(1);
    await server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    await sync.pushPendingOrders();
    expect(console.error).toHaveBeenCalledWith(`Failed to push order ${id}:`, expect.anything());
    expect((await localDb.getUnsyncedOrders()).length).toBe(1);
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
    const posts = await postsTo("/api/billing/orders");
    expect(posts.map((r) => JSON.parse(r.body).local_id)).toEqual([id, id]);
    expect((await server.state()).orders.filter((o) => o.local_id === id).length).toBe(1);
    expect((await server.state()).orders.length).toBe(1);
  });

  it("leaves a batch under live submission to its submitter", async () => {
    const id = await queueBatch(1);
    sync.markInFlight(id);
    await sync.pushPendingOrders();
    expect(await postsTo("/api/billing/orders")).toEqual([]);
    sync.clearInFlight(id);
    await sync.pushPendingOrders();
    expect((await postsTo("/api/billing/orders")).length).toBe(1);
  });
});
