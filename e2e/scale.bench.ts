// Benchmark (not a test): a busy day at scale, each figure beside its small case or its floor, in
// one run: Today's Summary with 2000 bills and KOTs against 100 (opening; scrolling once opened
// and while the screen comes in, by the frames' intervals and each frame's own work, beside the
// display's frame clock alone), the board of 500 tables against 50 (mounting again after a tab
// change), the CPU of a board reload that finds nothing new, a 20000-item rewrite through the
// bridge against the same SQL alone, the page's slowest answer to a trivial call during a
// 50000-item pull (into an empty cache, then over the cached menu), PSS after five rewrites and
// five 11 MB bodies against idle, and an 11 MB body through the HTTP bridge against a plain
// fetch, with the CPU it takes of the main threads (read with no DevTools connection attached, as
// at the counter, and again with one).
// It measures the program in build/ and, when PELMORA_BASELINE_BUILD_DIR names another build,
// that one too, in the same run.
// Run: cd e2e && [PELMORA_BASELINE_BUILD_DIR=...] npx vitest bench --run scale.bench.ts
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, request as httpRequest, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";

import {
  artifactsDir,
  buildDir,
  launchTill,
  programsBuilt,
  signIn,
  startDemoServer,
  startKeyring,
  waitUntil,
  type DemoServer,
  type Till,
} from "./harness.js";
import {
  answerLate,
  bodyReadsWaiting,
  bodyThroughBridge,
  readBodyInPage,
} from "./lib/bridgeCalls.js";
import {
  cpuTimes,
  mainThreadsCpuMs,
  median,
  oneRunBench,
  percentile,
  processTree,
  pssMiB,
} from "./lib/measure.js";
import { makeTempDir } from "./lib/paths.js";
import { sleep } from "./lib/processes.js";

const REWRITE_ITEMS = 20000;
const PULL_ITEMS = 50000;
const VARIANTS = 3;
const BODY_BYTES = 11 * 1024 * 1024;
const RUNS = 3;
// The rewrite and its SQL alone are each timed this often: both wait on the disk's flushes.
const REWRITES = 5;
const BODIES = 5;
const RELOAD_SPAN_MS = 60_000;
const OPEN_TIMEOUT_MS = 240_000;
// Longer than a screen's entrance animation.
const SETTLE_MS = 1_500;

type Row = Record<string, unknown>;
const round = (n: number, digits = 1) => Math.round(n * 10 ** digits) / 10 ** digits;

function summary(bills: number): Row {
  return {
    today_total_sale: 15230,
    cash_in_drawer: 8000,
    non_cash_payments: 7230,
    table_turnaround_avg_minutes: 42,
    orders: Array.from({ length: bills }, (_, i) => ({
      id: i + 1,
      order_no: `ORD-${10000 + i}`,
      order_type: "dine_in",
      table_name: `T-${(i % 40) + 1}`,
      status: "paid",
      created_at_human: "10:42 AM",
      grand_total: 1050.5 + i,
    })),
    kots: Array.from({ length: bills }, (_, i) => ({
      id: i + 1,
      kot_number: 5000 + i,
      table_name: `T-${(i % 40) + 1}`,
      items_count: (i % 5) + 1,
      created_at_human: "10:40 AM",
      status: i % 3 === 0 ? "ordered" : i % 3 === 1 ? "served" : "cooking",
    })),
  };
}

function tables(count: number): Row[] {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    table_number: `T-${String(i + 1).padStart(3, "0")}`,
    name: `Table ${i + 1}`,
    capacity: 4,
    location: "Hall",
    status: "available",
    running_total: 0,
    has_orders: false,
  }));
}

function menu(count: number, edition = ""): Row[] {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    category_id: 1,
    category_name: "Bench",
    name: `Bench dish ${i + 1}${edition}`,
    price: 100 + (i % 50),
    image: null,
    image_url: null,
    thumbnail_url: null,
    sort_order: i,
    variants: Array.from({ length: VARIANTS }, (_, v) => ({
      id: (i + 1) * VARIANTS + v,
      item_id: i + 1,
      name: `Size ${v + 1}`,
      price: 90 + v * 20,
    })),
  }));
}

/**
 * A loopback front of the demo server: it answers the lists under test itself (the demo server
 * takes request bodies of 1 MiB at most, too small for them) and passes everything else on. It
 * notes when each table list was asked for, and serves the 11 MB text.
 */
async function startFront(server: DemoServer) {
  const served: Record<string, string | null> = { summary: null, tables: null, items: null };
  const tableListsAt: number[] = [];
  const row = JSON.stringify({ id: 1, name: "Masala Dosa", price: 120, note: "ghee roast" }) + ",";
  const text = "[" + row.repeat(Math.floor(BODY_BYTES / row.length)) + "0]";
  const target = new URL(server.url);
  const front: Server = createServer((req, res) => {
    const path = (req.url ?? "").split("?")[0];
    if (path === "/late") return void answerLate(res);
    const own =
      path === "/text"
        ? text
        : path === "/api/billing/today-summary"
          ? served.summary
          : path === "/api/billing/tables" && req.method === "GET"
            ? served.tables
            : path === "/api/billing/items" && req.method === "GET"
              ? served.items
              : null;
    if (path === "/api/billing/tables" && req.method === "GET") tableListsAt.push(Date.now());
    if (own !== null) {
      res.writeHead(200, {
        "Content-Type": "application/json",
        "X-Pelmora-Extensions":
          "batch-dedupe, bill-local-ids, named-payments, idempotency-keys, cancel-emptied",
      });
      res.end(own);
      return;
    }
    const onward = httpRequest(
      {
        host: target.hostname,
        port: target.port,
        path: req.url,
        method: req.method,
        headers: { ...req.headers, host: target.host },
      },
      (reply) => {
        res.writeHead(reply.statusCode ?? 502, reply.headers);
        reply.pipe(res);
      },
    );
    onward.on("error", () => res.destroy());
    req.pipe(onward);
  });
  await new Promise<void>((resolve) => front.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(front.address() as AddressInfo).port}`;
  return {
    url,
    serve(kind: "summary" | "tables" | "items", body: unknown) {
      served[kind] = body === null ? null : JSON.stringify(body);
    },
    tableListsAt,
    close: () => new Promise<void>((resolve) => front.close(() => resolve())),
  };
}
type Front = Awaited<ReturnType<typeof startFront>>;

const openTab = (till: Till, name: string) =>
  till.page.getByRole("button", { name, exact: true }).click();

/**
 * From the press on a tab to the first frame after `selector` shows, in ms (page clock); what the
 * tab shown before left on screen is gone first.
 */
async function timedOpen(till: Till, tab: string, selector: string): Promise<number> {
  await till.page.locator(selector).first().waitFor({ state: "detached", timeout: 30_000 });
  await till.page.evaluate(
    ({ tab, selector }) => {
      const w = window as unknown as { __opened: Promise<number> };
      const button = Array.from(document.querySelectorAll("button")).find(
        (b) => b.textContent?.trim() === tab,
      )!;
      w.__opened = new Promise((resolve) => {
        const startedAt = performance.now();
        const look = () => {
          if (document.querySelector(selector)) {
            requestAnimationFrame(() =>
              requestAnimationFrame(() => resolve(performance.now() - startedAt)),
            );
          } else {
            requestAnimationFrame(look);
          }
        };
        button.click();
        look();
      });
    },
    { tab, selector },
  );
  return till.page.evaluate(
    (timeout) =>
      Promise.race([
        (window as unknown as { __opened: Promise<number> }).__opened,
        new Promise<number>((resolve) => setTimeout(() => resolve(-1), timeout)),
      ]),
    OPEN_TIMEOUT_MS,
  );
}

/**
 * While "Recent Bills" is scrolled 3 rows a frame for 120 frames, down and back up at its end (so
 * that a short list scrolls every frame too): the interval between frames, and each frame's own
 * work on the page's main thread (from the frame's first scroll event, or its animation callback,
 * to the first task after its rendering), in ms. An interval also holds the wait for the display's
 * clock, which comes late at times and early after. Two floors beside it: `still`, nothing
 * scrolls and the figures are that clock's alone; `drawnOnce`, a box over the list holds copies
 * of the rows the page holds now, drawn once, and scrolls as the list does with no script of the
 * page's in between: what scrolling costs this web view itself.
 */
async function scrollInPage(
  mode: "still" | "list" | "drawnOnce",
): Promise<{ intervals: number[]; work: number[] }> {
  const rows = document.querySelectorAll("[data-testid=bill-row]");
  let box: HTMLElement | null = rows[0].parentElement;
  while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
  // In the test window the list starts below the screen's fold: the screen is scrolled to it
  // first, as the cashier does, so that what is measured is drawn.
  box!.scrollIntoView({ block: "nearest" });
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  let copy: HTMLElement | null = null;
  if (mode === "drawnOnce") {
    const { left, top, width, height } = box!.getBoundingClientRect();
    copy = document.createElement("div");
    Object.assign(copy.style, {
      position: "fixed",
      left: `${left}px`,
      top: `${top}px`,
      width: `${width}px`,
      height: `${height}px`,
      overflowY: "auto",
      background: getComputedStyle(document.body).backgroundColor,
      zIndex: "100",
    });
    copy.innerHTML = Array.from(rows, (row) => row.outerHTML).join("");
    document.body.append(copy);
    box = copy;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  let scrolledAt: number | null = null;
  const onScroll = () => (scrolledAt ??= performance.now());
  box!.addEventListener("scroll", onScroll, { capture: true, passive: true });
  const afterRendering = () =>
    new Promise<number>((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve(performance.now());
      };
      channel.port2.postMessage(null);
    });
  const intervals: number[] = [];
  const work: Promise<number>[] = [];
  let last = performance.now();
  let step = 219;
  for (let frame = 0; frame < 120; frame++) {
    if (mode !== "still") {
      const top = box!.scrollTop;
      if (top + step < 0 || top + box!.clientHeight + step > box!.scrollHeight) step = -step;
      box!.scrollTop = top + step;
    }
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const now = performance.now();
    intervals.push(now - last);
    last = now;
    const started = scrolledAt ?? now;
    scrolledAt = null;
    work.push(afterRendering().then((done) => done - started));
  }
  const frameWork = await Promise.all(work);
  box!.removeEventListener("scroll", onScroll, { capture: true });
  copy?.remove();
  return { intervals, work: frameWork };
}

async function summaryFigures(till: Till, front: Front) {
  const out: Record<string, unknown> = {};
  for (const bills of [100, 2000]) {
    front.serve("summary", summary(bills));
    await openTab(till, "Settings");
    const openMs = await timedOpen(till, "Today Summary", "[data-testid=bill-row]");
    // Scrolled once the screen has come in, as at the counter (no DevTools connection
    // attached) and with one; and again at once on another opening, while the screen's entrance
    // animation still runs.
    await sleep(SETTLE_MS);
    const clock = openMs >= 0 ? await till.unattended(scrollInPage, "still") : null;
    const drawnOnce = openMs >= 0 ? await till.unattended(scrollInPage, "drawnOnce") : null;
    const settled = openMs >= 0 ? await till.unattended(scrollInPage, "list") : null;
    const settledAttached =
      openMs >= 0 ? await till.page.evaluate(scrollInPage, "list" as const) : null;
    const rows = await till.page.locator("[data-testid=bill-row]").count();
    await openTab(till, "Settings");
    const reopenedMs = await timedOpen(till, "Today Summary", "[data-testid=bill-row]");
    const frames = reopenedMs >= 0 ? await till.page.evaluate(scrollInPage, "list" as const) : null;
    const worst = (list: number[]) => round(Math.max(...list));
    const figures = (scroll: { intervals: number[]; work: number[] } | null) =>
      scroll && {
        medianMs: round(median(scroll.intervals)),
        p95Ms: round(percentile(scroll.intervals, 95)),
        worstMs: worst(scroll.intervals),
        intervalsOver20Ms: scroll.intervals.filter((ms) => ms > 20).length,
        frameWorkMedianMs: round(median(scroll.work)),
        frameWorkWorstMs: worst(scroll.work),
      };
    out[`bills${bills}`] = {
      openMs: round(openMs),
      frameClockAlone: figures(clock),
      rowsDrawnOnceScrolled: figures(drawnOnce),
      scrollFrames: figures(settled),
      scrollFramesWithDevToolsAttached: figures(settledAttached),
      scrollFramesWhileOpening: figures(frames),
      billRowsInThePage: rows,
    };
  }
  await till.screenshot("scale-summary-2000");
  return out;
}

async function boardFigures(till: Till, front: Front) {
  const out: Record<string, unknown> = {};
  for (const count of [50, 500]) {
    front.serve("tables", { tables: tables(count) });
    // A first visit fills the cache and the board's list; the one measured mounts it again.
    await openTab(till, "Tables");
    await waitUntil(
      `${count} tables cached`,
      async () => {
        const r = await till.invoke("plugin:sql|select", {
          db: "sqlite:kot.db",
          query: "SELECT COUNT(*) AS n FROM tables",
          values: [],
        });
        return r.ok && (r.value as { n: number }[])[0].n === count;
      },
      OPEN_TIMEOUT_MS,
      500,
    );
    await sleep(3000);
    await openTab(till, "Settings");
    const mounts: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      mounts.push(round(await timedOpen(till, "Tables", "[data-testid=table-card]")));
      await openTab(till, "Settings");
    }
    out[`tables${count}`] = { mountMs: mounts, mountMedianMs: median(mounts) };
  }
  await openTab(till, "Tables");
  await till.page.getByTestId("table-card").first().waitFor();
  await till.screenshot("scale-board-500");
  return out;
}

/** User plus system CPU time, in ms, of the processes together. */
function cpuMs(pids: number[]): number {
  return [...cpuTimes(pids).values()].reduce((sum, ms) => sum + ms, 0);
}

// CPU is sampled this often while the board stands; a reload's own CPU is that of the samples
// from just before it asked for the tables to RELOAD_WORK_MS after.
const CPU_SAMPLE_MS = 500;
const RELOAD_WORK_MS = 2_500;

/**
 * The CPU of every process of the program, in CPU-seconds per board reload that finds nothing new:
 * the board of 500 tables left on screen for two of its 30 s reloads, sampled throughout; the
 * samples around each reload less the board's own rate between reloads.
 */
async function reloadCpu(till: Till, front: Front) {
  const pids = processTree(till.pid!);
  await openTab(till, "Tables");
  await till.page.getByTestId("table-card").first().waitFor();
  await sleep(5_000);
  front.tableListsAt.length = 0;
  const samples: { at: number; ms: number }[] = [];
  let last = cpuMs(pids);
  for (const end = Date.now() + RELOAD_SPAN_MS; Date.now() < end;) {
    await sleep(CPU_SAMPLE_MS);
    const now = cpuMs(pids);
    samples.push({ at: Date.now(), ms: now - last });
    last = now;
  }
  const reloads = front.tableListsAt.length;
  const nearReload = (at: number) =>
    front.tableListsAt.some(
      (t) => at > t - CPU_SAMPLE_MS && at - CPU_SAMPLE_MS < t + RELOAD_WORK_MS,
    );
  const near = samples.filter((sample) => nearReload(sample.at));
  const between = samples.filter((sample) => !nearReload(sample.at));
  const sum = (list: { ms: number }[]) => list.reduce((total, sample) => total + sample.ms, 0);
  const restPerSample = between.length ? sum(between) / between.length : 0;
  const used = sum(near) - near.length * restPerSample;
  return {
    reloads,
    cpuSecondsPerReload: reloads ? round(used / reloads / 1000, 3) : null,
    restCpuPercent: round((restPerSample / CPU_SAMPLE_MS) * 100, 2),
  };
}

/** Whether the program's batch takes one query with columns of values. */
async function takesColumns(till: Till): Promise<boolean> {
  const r = await till.invoke("plugin:sql|batch", {
    db: "sqlite:kot.db",
    statements: [{ query: "SELECT ?", columns: [[1, 2]] }],
  });
  return r.ok && (r.value as unknown[]).length === 2;
}

/** The 20000-item rewrite as one batch call in the form the page sends it, in ms. */
function timedRewrite(till: Till, columns: boolean): Promise<number> {
  return till.page.evaluate(
    async ({ count, variants, columns }) => {
      const items =
        "INSERT INTO bench_items (id, category_id, name, price, image, thumbnail_url, local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
      const variantsQuery =
        "INSERT INTO bench_variants (id, item_id, name, price) VALUES (?, ?, ?, ?)";
      const itemRows: unknown[][] = [];
      const variantRows: unknown[][] = [];
      for (let i = 1; i <= count; i++) {
        itemRows.push([i, 1, `Bench dish ${i}`, 100 + (i % 50), null, null, null, i]);
        for (let v = 0; v < variants; v++) {
          variantRows.push([i * variants + v, i, `Size ${v + 1}`, 90 + v * 20]);
        }
      }
      const transpose = (rows: unknown[][]) => rows[0].map((_, c) => rows.map((r) => r[c]));
      const head = [
        { query: "DELETE FROM bench_items", values: [] },
        { query: "DELETE FROM bench_variants", values: [] },
      ];
      const statements = columns
        ? [
            ...head,
            { query: items, columns: transpose(itemRows) },
            { query: variantsQuery, columns: transpose(variantRows) },
          ]
        : [
            ...head,
            ...itemRows.map((values) => ({ query: items, values })),
            ...variantRows.map((values) => ({ query: variantsQuery, values })),
          ];
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
      };
      const invoke = w.__PELMORA_INTERNALS__.invoke;
      await invoke("plugin:sql|batch", {
        db: "sqlite:kot.db",
        statements: [
          {
            query:
              "CREATE TABLE IF NOT EXISTS bench_items (id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT NOT NULL, price REAL NOT NULL, image TEXT, thumbnail_url TEXT, local_image_path TEXT, sort_order INTEGER)",
            values: [],
          },
          {
            query:
              "CREATE TABLE IF NOT EXISTS bench_variants (id INTEGER PRIMARY KEY, item_id INTEGER, name TEXT NOT NULL, price REAL NOT NULL)",
            values: [],
          },
        ],
      });
      const startedAt = performance.now();
      await invoke("plugin:sql|batch", { db: "sqlite:kot.db", statements });
      return performance.now() - startedAt;
    },
    { count: REWRITE_ITEMS, variants: VARIANTS, columns },
  );
}

/**
 * The same rewrite's SQL alone: one prepared statement per table, bound row by row, in ms. The
 * tables are filled once first, so that the timed run deletes rows as the rewrite does.
 */
function sqlAloneMs(): number {
  const dir = makeTempDir("bench-sql");
  try {
    const script = `
import sqlite3, time, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL"); db.execute("PRAGMA synchronous=FULL")
db.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT NOT NULL, price REAL NOT NULL, image TEXT, thumbnail_url TEXT, local_image_path TEXT, sort_order INTEGER)")
db.execute("CREATE TABLE variants (id INTEGER PRIMARY KEY, item_id INTEGER, name TEXT NOT NULL, price REAL NOT NULL)")
n, v = ${REWRITE_ITEMS}, ${VARIANTS}
items = [(float(i), 1.0, "Bench dish %d" % i, float(100 + i % 50), None, None, None, float(i)) for i in range(1, n + 1)]
variants = [(float(i * v + k), float(i), "Size %d" % (k + 1), float(90 + k * 20)) for i in range(1, n + 1) for k in range(v)]
for run in range(2):
    t = time.perf_counter()
    db.execute("BEGIN IMMEDIATE")
    db.execute("DELETE FROM items"); db.execute("DELETE FROM variants")
    db.executemany("INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?, ?)", items)
    db.executemany("INSERT INTO variants VALUES (?, ?, ?, ?)", variants)
    db.execute("COMMIT")
    ms = (time.perf_counter() - t) * 1000
print(ms)
`;
    return Number(
      execFileSync("python3", ["-c", script, join(dir.path, "alone.db")], { encoding: "utf8" }),
    );
  } finally {
    dir.remove();
  }
}

async function plainFetchMs(url: string): Promise<number> {
  const t = performance.now();
  await (await fetch(url)).text();
  return performance.now() - t;
}

/**
 * What pullFigures runs in the page: a trivial command asked 20 ms after each answer, for
 * `restMs` at rest and then from the refresh button's press until the `count` items of the
 * edition whose last item is `lastName` are cached and the board says "Connected". Each answer
 * in ms from when its call was due: a page held between two calls answers the next one late,
 * though the call itself is quick once it is sent.
 */
async function pullInPage({
  count,
  lastName,
  restMs,
  timeoutMs,
}: {
  count: number;
  lastName: string;
  restMs: number;
  timeoutMs: number;
}) {
  const invoke = (
    window as unknown as {
      __PELMORA_INTERNALS__: { invoke(cmd: string, args?: object): Promise<unknown> };
    }
  ).__PELMORA_INTERNALS__.invoke;
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const answers: number[] = [];
  let running = true;
  const asking = (async () => {
    let due = performance.now();
    while (running) {
      await invoke("plugin:path|join", { paths: ["a", "b"] });
      const answered = performance.now();
      answers.push(answered - due);
      due = answered + 20;
      await pause(20);
    }
  })();
  await pause(restMs);
  const atRest = answers.splice(0);
  const refresh = document.querySelector<HTMLButtonElement>('button[aria-label="Refresh"]');
  if (!refresh) throw new Error("no Refresh button");
  // Disabled while a synchronisation runs: a press then does nothing.
  for (const enabledBy = performance.now() + timeoutMs; refresh.disabled; await pause(50)) {
    if (performance.now() > enabledBy) throw new Error("Refresh stayed disabled");
  }
  const startedAt = performance.now();
  refresh.click();
  // The rewrite is all or nothing: the last item's name says this edition is in.
  const cached = async () => {
    const rows = (await invoke("plugin:sql|select", {
      db: "sqlite:kot.db",
      query: "SELECT COUNT(*) AS n, MAX(CASE WHEN id = ? THEN name END) AS last FROM items",
      values: [count],
    })) as { n: number; last: string | null }[];
    return rows[0].n === count && rows[0].last === lastName;
  };
  const deadline = startedAt + timeoutMs;
  while (!((await cached()) && document.body.textContent?.includes("Connected"))) {
    if (performance.now() > deadline) throw new Error(`${count} items not cached in time`);
    await pause(250);
  }
  const pullMs = performance.now() - startedAt;
  running = false;
  await asking;
  return { atRest, answers, pullMs };
}

/**
 * A synchronisation whose menu holds PULL_ITEMS items named after `edition`, started by the
 * board's refresh button with no DevTools connection attached (as at the counter; an attached
 * one keeps a copy of the 17 MB reply as the page reads it); the page's slowest answer to a
 * trivial call meanwhile, in ms from when its call was due.
 */
async function pullFigures(till: Till, front: Front, edition: string) {
  front.serve("items", { items: menu(PULL_ITEMS, edition) });
  await openTab(till, "Tables");
  await till.page.getByTestId("table-card").first().waitFor();
  const { atRest, answers, pullMs } = await till.unattended(
    pullInPage,
    {
      count: PULL_ITEMS,
      lastName: `Bench dish ${PULL_ITEMS}${edition}`,
      restMs: 5_000,
      timeoutMs: OPEN_TIMEOUT_MS,
    },
    {},
    OPEN_TIMEOUT_MS + 10_000,
  );
  front.serve("items", null);
  const slowest = (list: number[]) => round(list.length ? Math.max(...list) : 0);
  return {
    slowestAnswerAtRestMs: slowest(atRest),
    pullMs: Math.round(pullMs),
    trivialCalls: answers.length,
    slowestAnswerMs: slowest(answers),
    p99AnswerMs: round(answers.length ? percentile(answers, 99) : 0),
  };
}

async function measureProgram(dir: string) {
  process.env.PELMORA_BUILD_DIR = dir;
  const keyring = await startKeyring();
  const server = await startDemoServer();
  const front = await startFront(server);
  const data = makeTempDir("bench-scale");
  const till = await launchTill({ keyring, dataDir: data.path });
  try {
    await signIn(till, { ...server, url: front.url });
    await sleep(5000);
    const pssIdleMiB = round(pssMiB(processTree(till.pid!)));

    const columns = await takesColumns(till);
    const rewrites: number[] = [];
    // The SQL alone is timed between the rewrites: the disk's flush time varies from minute to
    // minute on a shared machine.
    const sqlAlone: number[] = [];
    for (let run = 0; run < REWRITES; run++) {
      rewrites.push(round(await timedRewrite(till, columns)));
      sqlAlone.push(round(sqlAloneMs()));
    }
    const bridge: number[] = [];
    const plain: number[] = [];
    const waiting = await bodyReadsWaiting(till, `${front.url}/late`);
    const read = { url: `${front.url}/text`, maxBodySize: 32 * 1024 * 1024, waiting };
    // The main threads' CPU of the bridge's reads alone.
    const threadMs = { window: 0, page: 0 };
    for (let run = 0; run < BODIES; run++) {
      let before = mainThreadsCpuMs(till.pid!);
      // Read as a till at the counter reads it: an attached DevTools protocol keeps a copy of
      // every piece the page loads, which the plain fetch beside it does not pay.
      const body = await till.unattended(readBodyInPage, read, {
        onStart: () => (before = mainThreadsCpuMs(till.pid!)),
        onEnd: () => {
          const after = mainThreadsCpuMs(till.pid!);
          threadMs.window += after.window - before.window;
          threadMs.page += after.page - before.page;
        },
      });
      if (!body.ok) throw new Error(`the 11 MB body failed: ${body.error}`);
      bridge.push(round(body.ms));
      plain.push(round(await plainFetchMs(read.url)));
    }
    await sleep(5000);
    const pssAfterMiB = round(pssMiB(processTree(till.pid!)));
    // The same bodies read with the protocol attached, as the page's other figures are taken.
    const attached: number[] = [];
    for (let run = 0; run < BODIES; run++) {
      const body = await bodyThroughBridge(till, read.url, read.maxBodySize, { waiting });
      if (!body.ok) throw new Error(`the 11 MB body failed: ${body.error}`);
      attached.push(round(body.ms));
    }
    console.log(
      "rewrites, bodies, memory:",
      JSON.stringify({ rewrites, sqlAlone, bridge, plain, attached, pssIdleMiB, pssAfterMiB }),
    );

    const summaryOut = await summaryFigures(till, front);
    console.log("summary:", JSON.stringify(summaryOut));
    const board = await boardFigures(till, front);
    console.log("board:", JSON.stringify(board));
    const reload = await reloadCpu(till, front);
    console.log("board reload:", JSON.stringify(reload));
    const pull = await pullFigures(till, front, "");
    console.log("pull:", JSON.stringify(pull));
    // A day's later pulls replace a cached menu of the same size.
    const pullAgain = await pullFigures(till, front, " (again)");
    console.log("pull again:", JSON.stringify(pullAgain));
    return {
      summary: summaryOut,
      board,
      boardReloadWithNoChange: reload,
      rewrite20000: {
        batchForm: columns ? "columns" : "statements",
        bridgeMs: rewrites,
        sqlAloneMs: sqlAlone,
        ratio: round(median(rewrites) / median(sqlAlone), 2),
      },
      pull50000: pull,
      pull50000OverTheCachedOne: pullAgain,
      memory: {
        pssIdleMiB,
        pssAfterLargeCallsMiB: pssAfterMiB,
        ratio: round(pssAfterMiB / pssIdleMiB, 2),
      },
      body11MB: {
        readsWaiting: waiting,
        bridgeMs: bridge,
        plainFetchMs: plain,
        ratio: round(median(bridge) / median(plain), 2),
        windowThreadCpuMsPerBody: round(threadMs.window / BODIES),
        pageThreadCpuMsPerBody: round(threadMs.page / BODIES),
        withDevToolsAttachedMs: attached,
        withDevToolsAttachedRatio: round(median(attached) / median(plain), 2),
      },
    };
  } finally {
    await till.stop();
    await front.close();
    await server.stop();
    await keyring.stop();
    data.remove();
  }
}

async function main() {
  if (!programsBuilt()) throw new Error("build the program first");
  const current = buildDir();
  const baseline = process.env.PELMORA_BASELINE_BUILD_DIR;
  const programs: [string, string][] = [["current", current]];
  if (baseline) programs.unshift(["baseline", baseline]);
  const report: Record<string, unknown> = {};
  for (const [name, dir] of programs) {
    report[name] = await measureProgram(dir);
    console.log(name + ":", JSON.stringify(report[name], null, 2));
  }
  process.env.PELMORA_BUILD_DIR = current;
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, "bench-scale.json"), JSON.stringify(report, null, 2));
}

oneRunBench("scale", main);
