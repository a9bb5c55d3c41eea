// Benchmark (not a test): a full menu and tables pull of 1000 items x 3 variants and 100 tables,
// written to the local cache in one transaction per list, against row-by-row writes without one.
// Run: PELMORA_DEMO_SERVER=... npx vitest bench server/syncPull.bench.ts --run
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { bench, describe, vi } from "vitest";
import { localDb } from "../data/localDb";
import { createSqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell } from "../data/testShell";
import { SettingsStore } from "../settings";
import type { Category, DiningTable, MenuItem } from "../types";
import { DEMO_EMAIL, DEMO_PASSWORD, startDemoServer } from "./demoServerForTests";
import { createFsTestBinding } from "./fsTestBinding";
import { createHttpTestBinding } from "./httpTestBinding";

const categories: Category[] = Array.from({ length: 10 }, (_, i) => ({
  id: i + 1,
  name: `Category ${i + 1}`,
  slug: `category-${i + 1}`,
  sort_order: i,
}));
const items: MenuItem[] = Array.from({ length: 1000 }, (_, i) => ({
  id: i + 1,
  category_id: (i % 10) + 1,
  name: `Dish ${i + 1}`,
  price: 100 + (i % 50),
  image: null,
  thumbnail_url: null,
  sort_order: i,
  variants: [0, 1, 2].map((v) => ({ id: i * 3 + v + 1, name: `Size ${v}`, price: 90 + v * 20 })),
}));
const tables: DiningTable[] = Array.from({ length: 100 }, (_, i) => ({
  id: i + 1,
  table_number: `T-${i + 1}`,
  name: `Table ${i + 1}`,
  capacity: 4,
  location: "Hall",
  status: "available",
  running_total: 0,
  has_orders: false,
}));

// The same pull with every row its own statement and no transaction, as first described.
async function pullRowByRow(): Promise<void> {
  const [c, it, t] = await Promise.all([
    api.apiClient.get<{ categories: Category[] }>("/billing/categories"),
    api.apiClient.get<{ items: MenuItem[] }>("/billing/items"),
    api.apiClient.get<{ tables: DiningTable[] }>("/billing/tables"),
  ]);
  const db = (await localDb.getDB())!;
  await db.execute("DELETE FROM categories");
  for (const x of c.data.categories)
    await db.execute("INSERT INTO categories (id, name, slug, sort_order) VALUES (?, ?, ?, ?)", [
      x.id,
      x.name,
      x.slug,
      x.sort_order,
    ]);
  await db.select("SELECT id, local_image_path FROM items");
  await db.execute("DELETE FROM items");
  await db.execute("DELETE FROM variants");
  for (const x of it.data.items) {
    await db.execute(
      "INSERT INTO items (id, category_id, name, price, image, thumbnail_url, local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      [x.id, x.category_id, x.name, x.price, x.image, x.thumbnail_url, null, x.sort_order],
    );
    for (const v of x.variants ?? [])
      await db.execute("INSERT INTO variants (id, item_id, name, price) VALUES (?, ?, ?, ?)", [
        v.id,
        x.id,
        v.name,
        v.price,
      ]);
  }
  await db.execute("DELETE FROM tables");
  for (const x of t.data.tables)
    await db.execute(
      "INSERT INTO tables (id, table_number, name, capacity, location, status) VALUES (?, ?, ?, ?, ?, ?)",
      [x.id, x.table_number, x.name, x.capacity, x.location, x.status],
    );
}

// Bench mode runs no suite hooks: set up at load, stop the server by its pid after the last bench.
const server = await startDemoServer();
const appData = mkdtempSync(path.join(tmpdir(), "pelmora-bench-"));
const stopServer = () => {
  server.stop();
  rmSync(appData, { recursive: true, force: true });
};
installTestShell({
  ...(await createSqlTestBinding()).handlers,
  ...createHttpTestBinding().handlers,
  ...createFsTestBinding(appData),
  "plugin:secret|set_token": () => null,
});
vi.spyOn(console, "log").mockImplementation(() => {});
const api = await import("./apiClient");
const sync = await import("./sync");
const tokens = await import("./tokenStore");
SettingsStore.set("api_base", server.base);
const login = await api.apiClient.post<{ token: string }>("/billing/login", {
  email: DEMO_EMAIL,
  password: DEMO_PASSWORD,
});
await tokens.storeToken(login.data.token);
for (const [p, body] of [
  ["/api/billing/categories", { categories }],
  ["/api/billing/items", { items }],
  ["/api/billing/tables", { tables }],
] as const) {
  await server.fault({ path: p, method: "GET", count: -1, mode: "status", status: 200, body });
}

describe("menu and tables pull", () => {
  bench(
    "one transaction per list",
    async () => {
      const failure = await sync.pullMenuAndTables();
      if (failure !== null) throw new Error("pull failed: " + failure);
    },
    { iterations: 20, warmupIterations: 2 },
  );

  bench("row by row, no transaction", pullRowByRow, {
    iterations: 20,
    warmupIterations: 2,
    teardown: (_task, mode) => {
      if (mode === "run") stopServer();
    },
  });
});
