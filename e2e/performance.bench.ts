// Benchmark (not a test): the picture pass with nothing to fetch, the page's menu rewrite, the
// tables board at rest (as a counter runs it, without DevTools, and with the harness attached)
// and its reloads, start-up against a bare Qt WebEngine view, idle memory.
// It measures the program in build/ and, when PELMORA_BASELINE_BUILD_DIR names another build
// (host/pelmora and tools/demo-server/pelmora-demo-server), that one too, in the same run.
// Run: cd e2e && [PELMORA_BASELINE_BUILD_DIR=...] npx vitest bench --run performance.bench.ts
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { chromium, type CDPSession } from "playwright-core";

import {
  artifactsDir,
  buildDir,
  launchTill,
  programEnv,
  programsBuilt,
  signIn,
  startDemoServer,
  startKeyring,
  waitUntil,
  type DemoServer,
  type Keyring,
  type Till,
} from "./harness.js";
import { cpuTimes, median, oneRunBench, processKind, processTree, pssMiB } from "./lib/measure.js";
import { makeTempDir } from "./lib/paths.js";
import { baseEnv, freePort, sleep, startProcess } from "./lib/processes.js";

const PICTURE_ITEMS = 1000;
const REWRITE_ITEMS = 20000;
const VARIANTS = 3;
const TABLES = 100;
const RUNS = 3;
const STARTS = 3;
const IDLE_MS = 60_000;
const SAMPLE_MS = 250;
const RELOAD_INTERVAL_MS = 30_000;
const RELOADS = 3;
// A start without DevTools: sign-in from the keyring, the first pull and the board's first load.
const SETTLE_MS = 20_000;

type Row = Record<string, unknown>;
const round = (n: number, digits = 1) => Math.round(n * 10 ** digits) / 10 ** digits;

async function api(server: DemoServer, path: string, token: string, body?: unknown) {
  const reply = await fetch(`${server.url}/api/billing${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!reply.ok) throw new Error(`${path}: ${reply.status} ${await reply.text()}`);
  return (await reply.json()) as Row;
}

/** Tops the demo restaurant up to TABLES tables; answers the token and the server's items. */
async function seed(server: DemoServer): Promise<{ token: string; items: Row[] }> {
  const { token } = (await api(server, "/login", "", {
    email: server.email,
    password: server.password,
  })) as { token: string };
  const tables = (await api(server, "/tables", token)).tables as Row[];
  for (let at = tables.length + 1; at <= TABLES; at += 8) {
    const batch = [];
    for (let i = at; i < at + 8 && i <= TABLES; i++) {
      batch.push(
        api(server, "/tables", token, { table_number: `B-${i}`, name: `Bench ${i}`, capacity: 4 }),
      );
    }
    await Promise.all(batch);
  }
  return { token, items: (await api(server, "/items", token)).items as Row[] };
}

/** A menu of `count` items, each with three variants and, when given, the one picture URL. */
function menu(count: number, categoryId: unknown, pictureUrl: string | null): Row[] {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    category_id: categoryId,
    name: `Bench dish ${i + 1}`,
    price: 100 + (i % 50),
    image: null,
    thumbnail_url: pictureUrl,
    image_url: pictureUrl,
    sort_order: i,
    variants: Array.from({ length: VARIANTS }, (_, v) => ({
      id: (i + 1) * VARIANTS + v,
      name: `Size ${v + 1}`,
      price: 90 + v * 20,
    })),
  }));
}

/**
 * Records every bridge call the page makes (its command text, when it was sent and answered) by
 * wrapping the web channel's transport, which carries them; nothing else of the page changes.
 */
async function recordBridge(till: Till) {
  await till.page.evaluate(() => {
    type Recorded = { cmd: string; detail: string; at: number; done?: number };
    const w = window as unknown as {
      qt: { webChannelTransport: { send(t: string): void; onmessage(m: { data: string }): void } };
      __bench: { sent: Map<string, Recorded> };
    };
    const transport = w.qt.webChannelTransport;
    const sent = new Map<string, Recorded>();
    w.__bench = { sent };
    const send = transport.send.bind(transport);
    transport.send = (text: string) => {
      try {
        const message = JSON.parse(text) as { id?: unknown; args?: unknown[] };
        const args = message.args ?? [];
        // Today's channel: (command, arguments) under the message's id, the arguments as a value
        // or as text. Older builds: (id, command, arguments text), or one message text holding
        // all three.
        const call =
          args.length === 2 && typeof args[0] === "string"
            ? {
                id: message.id,
                cmd: args[0],
                detail: typeof args[1] === "string" ? args[1] : JSON.stringify(args[1]),
              }
            : typeof args[1] === "string"
              ? { id: args[0], cmd: args[1], detail: args[2] }
              : (() => {
                  const m = JSON.parse(String(args[0])) as { id: string; cmd: string };
                  return { id: m.id, cmd: m.cmd, detail: args[0] };
                })();
        sent.set(String(call.id), {
          cmd: call.cmd,
          detail: String(call.detail ?? "").slice(0, 300),
          at: performance.now(),
        });
      } catch {
        // Not a call of ours (the channel's own set-up).
      }
      send(text);
    };
    const receive = transport.onmessage.bind(transport);
    transport.onmessage = (event: { data: string }) => {
      try {
        const message = JSON.parse(event.data) as { id?: unknown; args?: unknown[] };
        const id = message.args
          ? (JSON.parse(String(message.args[0])) as { id?: unknown }).id
          : message.id;
        const call = sent.get(String(id));
        if (call && call.done === undefined) call.done = performance.now();
      } catch {
        // Not a reply.
      }
      receive(event);
    };
  });
}

interface Call {
  cmd: string;
  detail: string;
  at: number;
  done: number;
}

async function takeCalls(till: Till): Promise<Call[]> {
  return till.page.evaluate(() => {
    const w = window as unknown as {
      __bench: { sent: Map<string, { cmd: string; detail: string; at: number; done?: number }> };
    };
    const calls = [...w.__bench.sent.values()].map((c) => ({ ...c, done: c.done ?? c.at }));
    w.__bench.sent.clear();
    return calls;
  });
}

/** Presses Refresh and waits until the pill is back to "Connected", then for the bridge to rest. */
async function refreshAndRest(till: Till): Promise<void> {
  const page = till.page;
  await page.getByRole("button", { name: "Refresh" }).click();
  await page.getByText("Syncing...").first().waitFor({ timeout: 10_000 });
  await page.getByText("Connected").waitFor({ timeout: 120_000 });
  let last = -1;
  await waitUntil(
    "the bridge to rest",
    async () => {
      const n = await page.evaluate(
        () => (window as unknown as { __bench: { sent: Map<string, unknown> } }).__bench.sent.size,
      );
      const quiet = n === last;
      last = n;
      return quiet;
    },
    120_000,
    1_500,
  );
}

const isPassCall = (c: Call) =>
  /^plugin:(fs\||path\|join)/.test(c.cmd) || /local_image_path( = \?| FROM)/.test(c.detail);

/** The picture pass after a pull: from its first look at the folder to its last answer. */
function picturePass(calls: Call[]) {
  const start = calls.findIndex((c) => c.cmd === "plugin:fs|exists");
  if (start < 0) return { ms: 0, calls: 0 };
  const pass = calls.slice(start).filter(isPassCall);
  return {
    ms: Math.max(...pass.map((c) => c.done)) - calls[start].at,
    calls: pass.length,
  };
}

/** Nothing asked of the program for IDLE_MS: CPU of all its processes, and by kind. */
async function idleCpu(host: number) {
  const pids = processTree(host);
  const before = cpuTimes(pids);
  const startedAt = Date.now();
  await sleep(IDLE_MS);
  const elapsed = Date.now() - startedAt;
  const after = cpuTimes(pids);
  const percent = (ms: number) => round((ms / elapsed) * 100, 2);
  const byKind: Record<string, number> = {};
  let total = 0;
  for (const [pid, ms] of after) {
    const used = ms - (before.get(pid) ?? ms);
    const kind = processKind(pid, host);
    byKind[kind] = (byKind[kind] ?? 0) + used;
    total += used;
  }
  return {
    percentOfACore: percent(total),
    byKind: Object.fromEntries(Object.entries(byKind).map(([k, ms]) => [k, percent(ms)])),
  };
}

/**
 * The renderer's task time of RELOADS board reloads (each found by its first read, from the
 * sample before it to 2 s later), without the time of the sampling's own DevTools commands.
 */
async function reloadTaskTimes(till: Till): Promise<number[]> {
  const cdp: CDPSession = await till.page.context().newCDPSession(till.page);
  await cdp.send("Performance.enable");
  const busyMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const value = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
    return (value("TaskDuration") - value("DevToolsCommandDuration")) * 1000;
  };
  await takeCalls(till);
  const samples: { page: number; busy: number }[] = [];
  const sampledAt = Date.now();
  while (Date.now() - sampledAt < RELOADS * RELOAD_INTERVAL_MS + 5_000) {
    samples.push({ busy: await busyMs(), page: await till.page.evaluate(() => performance.now()) });
    await sleep(SAMPLE_MS);
  }
  const calls = await takeCalls(till);
  await cdp.detach();
  const times: number[] = [];
  for (const load of calls.filter((c) => c.detail.includes("SUM(total_amount)")).map((c) => c.at)) {
    const from = samples.filter((s) => s.page <= load).length - 1;
    const to = samples.findIndex((s) => s.page >= load + 2_000);
    if (from >= 0 && to > from) times.push(round(samples[to].busy - samples[from].busy));
  }
  return times;
}

/**
 * The board as a counter runs it: the program started on the same folders without DevTools
 * (it opens on the board, signed in from the keyring), left to settle, then left alone.
 */
async function idleWithoutDevTools(
  binary: string,
  dataDir: string,
  keyring: Keyring,
  server: DemoServer,
) {
  const proc = startProcess(binary, [], {
    env: programEnv(dataDir, { keyring }),
    cwd: join(dataDir, "home"),
  });
  try {
    await sleep(SETTLE_MS);
    await server.clearRequests();
    const cpu = await idleCpu(proc.pid);
    const tableLists = (await server.requests()).filter(
      (r) => r.path === "/api/billing/tables",
    ).length;
    return { ...cpu, tableListRequests: tableLists };
  } finally {
    await proc.stop("SIGTERM", 15_000);
  }
}

/** The menu rewrite of REWRITE_ITEMS items with their variants as one batch call, in ms. */
function timedRewrite(till: Till): Promise<number> {
  return till.page.evaluate(
    async ({ count, variants }) => {
      const statements: { query: string; values: unknown[] }[] = [
        { query: "DELETE FROM items", values: [] },
        { query: "DELETE FROM variants", values: [] },
      ];
      for (let i = 1; i <= count; i++) {
        statements.push({
          query:
            "INSERT INTO items (id, category_id, name, price, image, thumbnail_url, local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          values: [i, 1, `Bench dish ${i}`, 100 + (i % 50), null, null, null, i],
        });
        for (let v = 0; v < variants; v++) {
          statements.push({
            query: "INSERT INTO variants (id, item_id, name, price) VALUES (?, ?, ?, ?)",
            values: [i * variants + v, i, `Size ${v + 1}`, 90 + v * 20],
          });
        }
      }
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
      };
      const startedAt = performance.now();
      await w.__PELMORA_INTERNALS__.invoke("plugin:sql|batch", { db: "sqlite:kot.db", statements });
      return performance.now() - startedAt;
    },
    { count: REWRITE_ITEMS, variants: VARIANTS },
  );
}

async function measureProgram(name: string, dir: string) {
  process.env.PELMORA_BUILD_DIR = dir;
  // Its own keyring: a sign-in kept by the other program must not carry over.
  const keyring = await startKeyring();
  const server = await startDemoServer();
  const { items } = await seed(server);
  const picture = items.map((i) => i.thumbnail_url).find((u) => typeof u === "string" && u);
  const categoryId = items[0]?.category_id ?? null;
  await server.addFault({
    path: "/api/billing/items",
    method: "GET",
    count: -1,
    mode: "status",
    status: 200,
    body: { items: menu(PICTURE_ITEMS, categoryId, (picture as string) ?? null) },
  });
  const data = makeTempDir("bench-board");
  const till = await launchTill({ keyring, dataDir: data.path });
  try {
    await recordBridge(till);
    await signIn(till, server);
    await waitUntil(
      "every picture stored and recorded",
      async () => {
        const r = await till.invoke("plugin:sql|select", {
          db: "sqlite:kot.db",
          query: "SELECT COUNT(*) AS n, COUNT(local_image_path) AS recorded FROM items",
          values: [],
        });
        const [row] = r.ok ? (r.value as { n: number; recorded: number }[]) : [];
        return row?.n === PICTURE_ITEMS && row.recorded === PICTURE_ITEMS;
      },
      300_000,
      1_000,
    );
    await takeCalls(till);

    const passes: { ms: number; calls: number }[] = [];
    for (let run = 0; run < RUNS; run++) {
      await refreshAndRest(till);
      passes.push(picturePass(await takeCalls(till)));
    }
    console.log(name + " picture passes:", JSON.stringify(passes));
    await till.screenshot(`performance-board-${name}`);

    await refreshAndRest(till);
    await takeCalls(till);
    const withDevTools = await idleCpu(till.pid!);
    const idlePssMb = round(pssMiB(processTree(till.pid!)));
    const reloads = await reloadTaskTimes(till);

    // The demo server's fault bodies are bounded, so the large menu is written by the page's own
    // batch command, statement for statement as its rewrite sends it.
    const rewrites: number[] = [];
    for (let run = 0; run < RUNS; run++) rewrites.push(round(await timedRewrite(till)));
    await till.stop();
    const withoutDevTools = await idleWithoutDevTools(
      join(dir, "host/pelmora"),
      data.path,
      keyring,
      server,
    );
    const rest = {
      idleWithoutDevTools: withoutDevTools,
      idleWithDevToolsAttached: withDevTools,
      reloadRendererMs: reloads,
      reloadRendererMedianMs: reloads.length ? median(reloads) : null,
      idlePssMb,
    };
    console.log(name + " board at rest:", JSON.stringify(rest));
    return {
      picturePassMs: passes.map((p) => round(p.ms)),
      picturePassMedianMsPer1000: round(median(passes.map((p) => p.ms)) / (PICTURE_ITEMS / 1000)),
      picturePassBridgeCalls: passes.map((p) => p.calls),
      boardAtRest: rest,
      menuRewriteBatchCallMs: rewrites,
      menuRewriteBatchCallMedianMs: rewrites.length ? median(rewrites) : null,
    };
  } finally {
    await till.stop();
    await server.stop();
    await keyring.stop();
    data.remove();
  }
}

/**
 * Launch to the page's largest paint (the sign-in screen), read afterwards from the page's own
 * timeline so that nothing is attached while it starts; `keyring` only for the program.
 */
async function startUp(binary: string, args: string[], keyring?: Keyring): Promise<number> {
  const data = makeTempDir("bench-start");
  const port = await freePort();
  const runtime = join(data.path, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...baseEnv(),
    HOME: data.path,
    XDG_DATA_HOME: join(data.path, "data"),
    XDG_CONFIG_HOME: join(data.path, "config"),
    XDG_CACHE_HOME: join(data.path, "cache"),
    XDG_RUNTIME_DIR: runtime,
    QT_QPA_PLATFORM: "offscreen",
    QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu",
    QTWEBENGINE_DISABLE_SANDBOX: "1",
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(runtime, "no-bus")}`,
    ...keyring?.env,
  };
  const launchedAt = Date.now();
  const proc = startProcess(binary, args, { env, cwd: data.path });
  try {
    await sleep(4_000);
    const endpoint = `http://127.0.0.1:${port}`;
    await waitUntil(
      "the DevTools endpoint",
      async () => (await fetch(`${endpoint}/json/version`)).ok,
      30_000,
      200,
    );
    const browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
    try {
      const page = await waitUntil(
        "the page",
        () => browser.contexts().flatMap((c) => c.pages())[0],
        30_000,
      );
      const paintedAt = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            new PerformanceObserver((list) => {
              const last = list.getEntries().at(-1);
              if (last) resolve(performance.timeOrigin + last.startTime);
            }).observe({ type: "largest-contentful-paint", buffered: true });
          }),
      );
      return paintedAt - launchedAt;
    } finally {
      await browser.close().catch(() => undefined);
    }
  } finally {
    await proc.stop("SIGTERM", 15_000);
    data.remove();
  }
}

async function main() {
  if (!programsBuilt()) throw new Error("build the program first");
  const current = buildDir();
  const baseline = process.env.PELMORA_BASELINE_BUILD_DIR;
  const keyring = await startKeyring();
  const report: Record<string, unknown> = {};
  const programs: [string, string][] = [["current", current]];
  if (baseline) programs.unshift(["baseline", baseline]);

  const bare = join(current, "shell/plugins/benchmarks/bare_view");
  const page = join(current, "host/ui-dist");
  const starts: Record<string, number[]> = { bareView: [] };
  for (const [name] of programs) starts[name] = [];
  for (let run = 0; run < STARTS; run++) {
    starts.bareView.push(Math.round(await startUp(bare, [page])));
    for (const [name, dir] of programs) {
      starts[name].push(Math.round(await startUp(join(dir, "host/pelmora"), [], keyring)));
    }
  }
  const bareMedian = median(starts.bareView);
  report.startUpMs = starts;
  report.startUpRatioToBareView = Object.fromEntries(
    programs.map(([name]) => [name, round(median(starts[name]) / bareMedian, 2)]),
  );

  console.log("start-up:", JSON.stringify(report));
  for (const [name, dir] of programs) {
    report[name] = await measureProgram(name, dir);
    console.log(name + ":", JSON.stringify(report[name]));
  }
  process.env.PELMORA_BUILD_DIR = current;
  await keyring.stop();

  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, "bench-performance.json"), JSON.stringify(report, null, 2));
  console.log(JSON.stringify(report, null, 2));
}

oneRunBench("performance", main);
