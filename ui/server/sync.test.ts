import { readdirSync } from "node:fs";
import path from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { localDb } from "../data/localDb";
import { SettingsStore } from "../settings";
import { demoServerAvailable } from "./demoServerForTests";
import { useDemoShell } from "./demoShellForTests";
import { queueBatch } from "../money/outboxForTests";

let api: typeof import("./apiClient");
let sync: typeof import("./sync");
type Row = Record<string, unknown>;
const byId = (a: { id?: unknown }, b: { id?: unknown }) => Number(a.id) - Number(b.id);

describe.skipIf(!demoServerAvailable)("synchronisation against the demo server", () => {
  const shell = useDemoShell();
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
});
