// Benchmark (not a test): calls through the real program's bridge. A one-row select, an 11 MB
// text body through the HTTP bridge, an SQL batch of 20000 items with 3 variants each (80002
// statements, 11 MB of arguments) with the call that follows it, and the memory (PSS of the
// program and its web-engine processes) while a 400 MB reply is refused at the bridge's limit,
// against the idle figure. It measures the program in build/ and, when
// PELMORA_BASELINE_BUILD_DIR names another build, that one too, in the same run.
// Run: cd e2e && [PELMORA_BASELINE_BUILD_DIR=...] npx vitest bench --run bridgeReplies.bench.ts
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";

import { artifactsDir, buildDir, launchTill, programsBuilt, type Till } from "./harness.js";
import { answerLate, bodyReadsWaiting, bodyThroughBridge } from "./lib/bridgeCalls.js";
import { oneRunBench, percentile, processTree, pssMiB } from "./lib/measure.js";

const SELECTS = 2000;
const BODY_RUNS = 5;
const BATCH_RUNS = 3;
const BATCH_ITEMS = 20000;
const VARIANTS = 3;
const TEXT_BODY_BYTES = 11 * 1024 * 1024;
const REFUSED_BODY_BYTES = 400 * 1024 * 1024;

/** A loopback server: an 11 MB JSON text, and a 400 MB reply sent without a length. */
async function startBodyServer(): Promise<{ server: Server; url: string }> {
  const row = JSON.stringify({ id: 1, name: "Masala Dosa", price: 120, note: "ghee roast" }) + ",";
  const text = "[" + row.repeat(Math.floor(TEXT_BODY_BYTES / row.length)) + "0]";
  const chunk = Buffer.alloc(1024 * 1024, "x");
  const server = createServer((req, res) => {
    if (req.url === "/late") return void answerLate(res);
    if (req.url === "/text") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(text);
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json" });
    let sent = 0;
    const pump = () => {
      while (sent < REFUSED_BODY_BYTES) {
        sent += chunk.length;
        if (!res.write(chunk)) return void res.once("drain", pump);
      }
      res.end();
    };
    res.on("close", () => (sent = REFUSED_BODY_BYTES));
    pump();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

/** Select latencies through the bridge and a MessageChannel echo in the same page, in ms. */
async function selectLatencies(till: Till) {
  return till.page.evaluate(async (count) => {
    const w = window as unknown as {
      __PELMORA_INTERNALS__: { invoke(cmd: string, args?: object): Promise<unknown> };
    };
    const invoke = w.__PELMORA_INTERNALS__.invoke;
    await invoke("plugin:sql|load", { db: "sqlite:kot.db" });
    await invoke("plugin:sql|execute", {
      db: "sqlite:kot.db",
      query: "CREATE TABLE IF NOT EXISTS bench_row (id INTEGER PRIMARY KEY, name TEXT)",
      values: [],
    });
    await invoke("plugin:sql|execute", {
      db: "sqlite:kot.db",
      query: "INSERT OR REPLACE INTO bench_row VALUES (1, 'Masala Dosa')",
      values: [],
    });
    const select = [];
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await invoke("plugin:sql|select", {
        db: "sqlite:kot.db",
        query: "SELECT id, name FROM bench_row WHERE id = ?",
        values: [1],
      });
      select.push(performance.now() - t);
    }
    const { port1, port2 } = new MessageChannel();
    port2.onmessage = (event) => port2.postMessage(event.data);
    const echo = [];
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await new Promise((resolve) => {
        port1.onmessage = resolve;
        port1.postMessage({ id: 1, name: "Masala Dosa" });
      });
      echo.push(performance.now() - t);
    }
    return { select, echo };
  }, SELECTS);
}

/**
 * One SQL batch of BATCH_ITEMS items and their variants into tables of its own, and the next
 * call after it (which waits for whatever the batch left the program to clear up), in ms.
 */
async function timedBatch(till: Till) {
  return till.page.evaluate(
    async ({ count, variants }) => {
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args?: object): Promise<unknown> };
      };
      const invoke = w.__PELMORA_INTERNALS__.invoke;
      const db = "sqlite:kot.db";
      await invoke("plugin:sql|batch", {
        db,
        statements: [
          {
            query:
              "CREATE TABLE IF NOT EXISTS bench_items (id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT, price REAL, image TEXT, thumbnail_url TEXT, local_image_path TEXT, sort_order INTEGER)",
            values: [],
          },
          {
            query:
              "CREATE TABLE IF NOT EXISTS bench_variants (id INTEGER PRIMARY KEY, item_id INTEGER, name TEXT, price REAL)",
            values: [],
          },
        ],
      });
      const statements: { query: string; values: unknown[] }[] = [
        { query: "DELETE FROM bench_items", values: [] },
        { query: "DELETE FROM bench_variants", values: [] },
      ];
      for (let i = 1; i <= count; i++) {
        statements.push({
          query:
            "INSERT INTO bench_items (id, category_id, name, price, image, thumbnail_url, local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          values: [i, 1, `Bench dish ${i}`, 100 + (i % 50), null, null, null, i],
        });
        for (let v = 0; v < variants; v++) {
          statements.push({
            query: "INSERT INTO bench_variants (id, item_id, name, price) VALUES (?, ?, ?, ?)",
            values: [i * variants + v, i, `Size ${v + 1}`, 90 + v * 20],
          });
        }
      }
      const t0 = performance.now();
      await invoke("plugin:sql|batch", { db, statements });
      const t1 = performance.now();
      await invoke("plugin:path|join", { paths: ["a", "b"] });
      const t2 = performance.now();
      return { batchMs: t1 - t0, nextCallMs: t2 - t1 };
    },
    { count: BATCH_ITEMS, variants: VARIANTS },
  );
}

async function measureProgram(dir: string, url: string) {
  process.env.PELMORA_BUILD_DIR = dir;
  const till = await launchTill();
  try {
    const { select, echo } = await selectLatencies(till);
    const bodies = [];
    const waiting = await bodyReadsWaiting(till, `${url}/late`);
    for (let i = 0; i < BODY_RUNS; i++) {
      bodies.push(await bodyThroughBridge(till, `${url}/text`, 32 * 1024 * 1024, { waiting }));
    }
    const batches = [];
    for (let i = 0; i < BATCH_RUNS; i++) batches.push(await timedBatch(till));

    await till.page.waitForTimeout(2000);
    const pid = till.pid!;
    const idle = Math.round(pssMiB(processTree(pid)));
    const samples: number[] = [];
    const sampler = setInterval(() => samples.push(Math.round(pssMiB(processTree(pid)))), 50);
    const refused = await bodyThroughBridge(till, `${url}/big`, 32 * 1024 * 1024, { waiting });
    await till.page.waitForTimeout(500);
    clearInterval(sampler);
    const peak = Math.max(idle, ...samples);

    const round = (n: number) => Math.round(n * 1000) / 1000;
    return {
      oneRowSelectMs: { p50: round(percentile(select, 50)), p99: round(percentile(select, 99)) },
      messageChannelEchoMs: { p50: round(percentile(echo, 50)), p99: round(percentile(echo, 99)) },
      textBody11MBReadsWaiting: waiting,
      textBody11MB: bodies.map((b) => (b.ok ? Math.round(b.ms) : b.error)),
      textBody11MBMedianMs: percentile(
        bodies.map((b) => b.ms),
        50,
      ),
      sqlBatch20000ItemsMs: batches.map((b) => Math.round(b.batchMs)),
      callAfterTheBatchMs: batches.map((b) => Math.round(b.nextCallMs)),
      sqlBatchMedianMs: Math.round(
        percentile(
          batches.map((b) => b.batchMs),
          50,
        ),
      ),
      refusedReply: refused,
      pssIdleMiB: idle,
      pssPeakDuringRefusedReplyMiB: peak,
      pssSamplesMiB: samples,
      processes: processTree(pid).length,
    };
  } finally {
    await till.stop();
  }
}

async function main() {
  if (!programsBuilt()) throw new Error("build the program first");
  const current = buildDir();
  const baseline = process.env.PELMORA_BASELINE_BUILD_DIR;
  const programs: [string, string][] = [["current", current]];
  if (baseline) programs.unshift(["baseline", baseline]);
  const { server, url } = await startBodyServer();
  const report: Record<string, unknown> = {};
  try {
    for (const [name, dir] of programs) {
      report[name] = await measureProgram(dir, url);
      console.log(name + ":", JSON.stringify(report[name], null, 2));
    }
  } finally {
    process.env.PELMORA_BUILD_DIR = current;
    server.close();
  }
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, "bench-bridge-replies.json"), JSON.stringify(report, null, 2));
}

oneRunBench("bridge replies", main);
