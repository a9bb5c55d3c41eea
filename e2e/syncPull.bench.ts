// Benchmark (not a test): the menu and tables pull of the real program against a large menu, and
// its cache write in one transaction per list against one statement per row without a transaction.
// Run: cd e2e && npx vitest bench --run syncPull.bench.ts
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  artifactsDir,
  programsBuilt,
  signIn,
  launchTill,
  startDemoServer,
  startKeyring,
  waitUntil,
  type DemoServer,
  type Till,
} from "./harness.js";
import { median, oneRunBench } from "./lib/measure.js";
import { getDB, resetConnectionForTests } from "../ui/data/connection";
import { syncCategories, syncItems, syncTables } from "../ui/data/menuCache";
import { installTestShell } from "../ui/data/testShell";

const ITEM_COUNT = 1000;
const VARIANTS_PER_ITEM = 3;
const TABLE_COUNT = 100;
const RUNS = 5;
const TARGET_MS = 250;
const QUIET_MS = 750;

type Row = Record<string, unknown>;
interface Lists {
  categories: Row[];
  items: Row[];
  tables: Row[];
}

async function api(server: DemoServer, path: string, token: string, body?: unknown) {
  const reply = await fetch(`${server.url}/api/billing${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: {
      "Content-Type": "application/json",
      Accept: "application/json",
      Authorization: `Bearer ${token}`,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!reply.ok) throw new Error(`${path}: ${reply.status} ${await reply.text()}`);
  return (await reply.json()) as Record<string, unknown>;
}

async function serverLists(server: DemoServer, token: string): Promise<Lists> {
  const [c, i, t] = await Promise.all(
    ["/categories", "/items", "/tables"].map((path) => api(server, path, token)),
  );
  return {
    categories: c.categories as Row[],
    items: i.items as Row[],
    tables: t.tables as Row[],
  };
}

/** Tops the demo restaurant up to the benchmark's size through its maintenance endpoints. */
async function seed(server: DemoServer): Promise<string> {
  const { token } = (await api(server, "/login", "", {
    email: server.email,
    password: server.password,
  })) as { token: string };
  const start = await serverLists(server, token);
  const categoryIds = start.categories.map((c) => c.id as number);
  const creates: [string, unknown][] = [];
  for (let i = start.items.length + 1; i <= ITEM_COUNT; i++) {
    const category_id = categoryIds[i % categoryIds.length];
    creates.push(["/items", { name: `Bench dish ${i}`, price: 100 + (i % 50), category_id }]);
  }
  for (let i = start.tables.length + 1; i <= TABLE_COUNT; i++) {
    creates.push(["/tables", { table_number: `B-${i}`, name: `Bench ${i}`, capacity: 4 }]);
  }
  // A few at a time: the server takes each in its own transaction.
  for (let at = 0; at < creates.length; at += 8) {
    await Promise.all(
      creates.slice(at, at + 8).map(([path, body]) => api(server, path, token, body)),
    );
  }
  return token;
}

/**
 * Waits until the page has stopped writing its database (the thumbnail pass after a pull runs in
 * the background and would otherwise overlap the next run): the write-ahead log stays untouched.
 */
async function settle(till: Till, timeoutMs = 120_000) {
  const wal = join(till.appDataDir, "kot.db-wal");
  const stamp = () => (existsSync(wal) ? `${statSync(wal).mtimeMs}:${statSync(wal).size}` : "");
  let last = stamp();
  let quietSince = Date.now();
  await waitUntil(
    "the page's database writes to stop",
    () => {
      const now = stamp();
      if (now !== last) {
        last = now;
        quietSince = Date.now();
      }
      return Date.now() - quietSince >= QUIET_MS;
    },
    timeoutMs,
    100,
  );
}

/** Presses the board's Refresh button and times, in the page, until the pill is back to "Connected". */
async function timedRefresh(till: Till): Promise<number> {
  return till.page.evaluate(
    () =>
      new Promise<number>((resolve, reject) => {
        const pill = () =>
          Array.from(document.querySelectorAll("header span"), (s) => s.textContent ?? "").join(
            "|",
          );
        const button = document.querySelector<HTMLButtonElement>('button[aria-label="Refresh"]');
        if (!button || button.disabled) return reject(new Error("Refresh is not available"));
        let sawSyncing = false;
        let startedAt = 0;
        const check = () => {
          const text = pill();
          if (text.includes("Syncing...")) sawSyncing = true;
          else if (sawSyncing && text.includes("Connected")) {
            observer.disconnect();
            clearTimeout(bound);
            resolve(performance.now() - startedAt);
          }
        };
        const observer = new MutationObserver(check);
        const bound = setTimeout(() => {
          observer.disconnect();
          reject(new Error("the synchronisation did not finish within 30 s"));
        }, 30_000);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        startedAt = performance.now();
        button.click();
        check();
      }),
  );
}

/**
 * The page's own cache write of the three lists (its menu cache module, run here) with its bridge
 * commands carried to the program's bridge over DevTools: "batch" as the page sends them (one
 * transaction per list), "rows" with each batch run in the page statement by statement, without
 * a transaction. Both pay the same carriage, one DevTools call per command the page sends.
 */
async function timedCacheWrite(till: Till, lists: Lists, mode: "batch" | "rows"): Promise<number> {
  const carried = async (cmd: string, payload: unknown) => {
    const reply = await till.invoke(cmd, payload);
    if (!reply.ok) throw reply.error;
    return reply.value;
  };
  const rowByRow = (payload: unknown) =>
    till.page.evaluate(
      async ({ db, statements }) => {
        const w = window as unknown as {
          __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
        };
        for (const s of statements) {
          await w.__PELMORA_INTERNALS__.invoke("plugin:sql|execute", { db, ...s });
        }
      },
      payload as { db: string; statements: object[] },
    );
  (globalThis as { window?: object }).window ??= {};
  const uninstall = installTestShell(
    Object.fromEntries(
      ["load", "select", "execute", "batch"].map((name) => {
        const cmd = `plugin:sql|${name}`;
        const handler =
          name === "batch" && mode === "rows"
            ? rowByRow
            : (payload: unknown) => carried(cmd, payload);
        return [cmd, handler];
      }),
    ),
  );
  try {
    // The first opening creates the schema: not part of the write.
    resetConnectionForTests();
    await getDB();
    const startedAt = performance.now();
    await syncCategories(lists.categories as never);
    await syncItems(lists.items as never);
    await syncTables(lists.tables as never);
    return performance.now() - startedAt;
  } finally {
    uninstall();
  }
}

async function openTab(till: Till, label: string) {
  await till.page.getByRole("button", { name: label, exact: true }).click();
  await till.page.getByRole("heading", { name: label }).waitFor();
}

/**
 * RUNS timed runs, each on a quiet page. The tables board reloads every 30 s while it is shown:
 * pulls remount it first so that no reload falls inside a run, cache writes run with it closed.
 */
async function repeat(till: Till, board: boolean, run: () => Promise<number>): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    if (board) {
      await openTab(till, "Settings");
      await openTab(till, "Tables");
      await till.page
        .getByTestId("table-card")
        .nth(TABLE_COUNT - 1)
        .waitFor();
    }
    await settle(till);
    times.push(Math.round(await run()));
  }
  return times;
}

async function main() {
  if (!programsBuilt()) throw new Error("build the program first");
  const server = await startDemoServer();
  const token = await seed(server);
  const keyring = await startKeyring();
  const till = await launchTill({ keyring });
  const page = till.page;

  await signIn(till, server);
  await page
    .getByTestId("table-card")
    .nth(TABLE_COUNT - 1)
    .waitFor({ timeout: 30_000 });
  // The first pull at sign-in also downloads every picture; wait until that has ended.
  await waitUntil(
    "every picture recorded",
    async () => {
      const r = await till.invoke("plugin:sql|select", {
        db: "sqlite:kot.db",
        query: "SELECT COUNT(*) AS n FROM items WHERE local_image_path IS NULL",
        values: [],
      });
      return r.ok && (r.value as { n: number }[])[0].n === 0;
    },
    180_000,
    500,
  );

  // The server's own menu: its maintenance endpoints cannot add variants, so only the demo
  // dishes have any.
  const own = await serverLists(server, token);
  const ownVariants = own.items.reduce((n, i) => n + (i.variants as unknown[]).length, 0);
  const ownPull = await repeat(till, true, () => timedRefresh(till));

  // The full shape: the server's own items with three variants each, answered by the server's
  // reply override in place of its items list.
  const full: Lists = {
    ...own,
    items: own.items.map((item) => ({
      ...item,
      variants: Array.from({ length: VARIANTS_PER_ITEM }, (_, v) => ({
        id: (item.id as number) * VARIANTS_PER_ITEM + v,
        item_id: item.id,
        name: `Size ${v + 1}`,
        price: 90 + v * 20,
      })),
    })),
  };
  await server.addFault({
    path: "/api/billing/items",
    method: "GET",
    count: -1,
    mode: "status",
    status: 200,
    body: { items: full.items },
  });
  const fullPull = await repeat(till, true, () => timedRefresh(till));
  const cached = await till.invoke("plugin:sql|select", {
    db: "sqlite:kot.db",
    query: "SELECT COUNT(*) AS n FROM variants",
    values: [],
  });
  const cachedVariants = cached.ok ? (cached.value as { n: number }[])[0].n : cached.error;
  if (cachedVariants !== own.items.length * VARIANTS_PER_ITEM) {
    throw new Error(`the pull cached ${cachedVariants} variants, not every item's three`);
  }
  await openTab(till, "Settings");
  const batched = await repeat(till, false, () => timedCacheWrite(till, full, "batch"));
  const rowByRow = await repeat(till, false, () => timedCacheWrite(till, full, "rows"));
  await server.clearFaults();

  const report = {
    menu: {
      items: own.items.length,
      serverVariants: ownVariants,
      tables: own.tables.length,
      categories: own.categories.length,
    },
    pullServerMenuMs: ownPull,
    pullServerMenuMedianMs: median(ownPull),
    pullWithVariantsMs: fullPull,
    pullWithVariantsMedianMs: median(fullPull),
    cacheWriteBatchedMs: batched,
    cacheWriteBatchedMedianMs: median(batched),
    cacheWriteRowByRowMs: rowByRow,
    cacheWriteRowByRowMedianMs: median(rowByRow),
    targetMs: TARGET_MS,
  };
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, "bench-sync-pull.json"), JSON.stringify(report, null, 2));
  console.log("menu and tables pull:", report);
  console.log(
    `full pull (${own.items.length} items x ${VARIANTS_PER_ITEM} variants, ${own.tables.length} tables):` +
      ` median ${report.pullWithVariantsMedianMs} ms (target ${TARGET_MS} ms);` +
      ` cache write batched median ${report.cacheWriteBatchedMedianMs} ms,` +
      ` row by row without a transaction median ${report.cacheWriteRowByRowMedianMs} ms`,
  );
}

oneRunBench("menu and tables pull", main);
