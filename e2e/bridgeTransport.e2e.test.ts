// What crosses the program's bridge arrives unchanged: arguments, reply bodies as text or as
// exact bytes up to their limit, selected rows with their columns in order; and answers meant
// for a page that has since reloaded never settle a call of the new one.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchTill, programsBuilt, type Till } from "./harness.js";
import { bodyThroughBridge } from "./lib/bridgeCalls.js";

// Two-, three- and four-byte characters, longer than several pieces of a body read.
const MENU_TEXT = '{"name":"Crème brûlée","price":"₹120","tag":"🍛"},'.repeat(40000);
// Every byte value, then sequences that are not UTF-8: a lone surrogate, a cut character, 0xFF.
const BINARY = Buffer.concat([
  Buffer.from([0xef, 0xbb, 0xbf]),
  Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
  Buffer.from([0xed, 0xa0, 0xbc, 0xe2, 0x82, 0xff]),
]);
const BOM_MENU = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(MENU_TEXT)]);
const LIMIT_BODY = Buffer.alloc(300 * 1024, "x");

// A text body that starts with a byte order mark, which must cross as it is.
const BOM_TEXT = Buffer.concat([
  Buffer.from([0xef, 0xbb, 0xbf]),
  Buffer.from(MENU_TEXT.slice(0, 5000)),
]);

describe.skipIf(!programsBuilt())("the bridge's transport", () => {
  let till: Till;
  let server: Server;
  let base: string;
  const waiting = new Map<string, () => void>();
  const release = (url: string) => waiting.get(url)?.();

  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === "/menu") return void res.end(MENU_TEXT);
      if (req.url === "/menu-in-parts") {
        // Cut inside a character, as a network may.
        const bytes = Buffer.from(MENU_TEXT);
        const cut = bytes.indexOf("₹") + 1;
        res.write(bytes.subarray(0, cut));
        return void setTimeout(() => res.end(bytes.subarray(cut)), 300);
      }
      if (req.url === "/binary") return void res.end(BINARY);
      if (req.url === "/bom-text") return void res.end(BOM_TEXT);
      if (req.url === "/bom-menu") return void res.end(BOM_MENU);
      if (req.url === "/limit") return void res.end(LIMIT_BODY);
      // Answers only once the test lets it.
      waiting.set(req.url ?? "", () => res.end("late"));
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    till = await launchTill();
  });
  afterAll(async () => {
    for (const answer of waiting.values()) answer();
    await till?.stop();
    server?.close();
  });

  const readBody = (url: string, maxBodySize: number, give?: "text" | "bytes") =>
    bodyThroughBridge(till, url, maxBodySize, { waiting: 4, give });

  it.each([
    ["at once", "/menu"],
    ["in parts a while apart", "/menu-in-parts"],
  ])("reads a text body of megabytes sent %s as the same text, streamed", async (_, path) => {
    const read = await readBody(`${base}${path}`, 32 * 1024 * 1024, "text");
    expect(read.ok && [read.served, read.text === MENU_TEXT]).toEqual([true, true]);
  });

  // The web view's text of these would not be the body.
  it.each([
    ["not UTF-8", "/binary", BINARY],
    ["UTF-8 after a byte order mark", "/bom-text", BOM_TEXT],
  ])("reads a body that is %s byte for byte", async (_, path, sent) => {
    const read = await readBody(`${base}${path}`, 32 * 1024 * 1024, "bytes");
    expect(read.ok && [read.served, read.bytes]).toEqual([false, [...sent]]);
  });

  it("reads megabytes of text after a byte order mark with the mark, in pieces after its stream", async () => {
    const read = await readBody(`${base}/bom-menu`, 32 * 1024 * 1024, "text");
    expect(read.ok && [read.served, read.text === "\ufeff" + MENU_TEXT]).toEqual([false, true]);
  });

  it("reads a body of exactly its limit, and refuses one byte more", async () => {
    const size = LIMIT_BODY.length;
    const whole = await readBody(`${base}/limit`, size);
    expect(whole.ok && whole.length).toBe(size);
    const refused = await readBody(`${base}/limit`, size - 1);
    expect(!refused.ok && refused.error).toBe(
      `reply body too large: more than ${size - 1} bytes from ${base}/limit`,
    );
  });

  it.each([
    ["text that only looks like a surrogate escape", "C:\\ud83c\\menu"],
    ["a character outside the basic plane", "Pizza 🍕"],
    ["brackets and quotes", '[[[{{"]]]}}'],
  ])("carries arguments holding %s unchanged", async (_, text) => {
    expect(await till.invoke("plugin:path|join", { paths: [text, "b"] })).toEqual({
      ok: true,
      value: `${text}/b`,
    });
  });

  it("answers a selected row with its columns in order, and text that is not UTF-8 repaired", async () => {
    await till.invoke("plugin:sql|load", { db: "sqlite:kot.db" });
    // char(55356) is a lone surrogate, which UTF-8 cannot hold: each of its bytes is replaced.
    expect(
      await till.invoke("plugin:sql|select", {
        db: "sqlite:kot.db",
        query: "SELECT 'Dal ₹120' AS zeta, char(55356) AS alpha, 3 AS mid",
        values: [],
      }),
    ).toEqual({ ok: true, value: [{ zeta: "Dal ₹120", alpha: "\ufffd\ufffd\ufffd", mid: 3 }] });
    const keys = await till.page.evaluate(async () => {
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
      };
      const rows = (await w.__PELMORA_INTERNALS__.invoke("plugin:sql|select", {
        db: "sqlite:kot.db",
        query: "SELECT 1 AS zeta, 2 AS alpha, 3 AS mid",
        values: [],
      })) as object[];
      return Object.keys(rows[0]);
    });
    expect(keys).toEqual(["zeta", "alpha", "mid"]);
  });

  it("carries a batch of long columns whole, and answers one [rows, last id] per row", async () => {
    await till.invoke("plugin:sql|load", { db: "sqlite:kot.db" });
    const rows = 5000;
    const kinds = [7, -3, 120.5, "Dal ₹120", null, 2 ** 53];
    const ids = Array.from({ length: rows }, (_, i) => i + 1);
    const values = ids.map((id) => kinds[id % kinds.length]);
    const batch = await till.invoke("plugin:sql|batch", {
      db: "sqlite:kot.db",
      statements: [
        { query: "DROP TABLE IF EXISTS long_columns", values: [] },
        { query: "CREATE TABLE long_columns (id INTEGER PRIMARY KEY, v)", values: [] },
        { query: "INSERT INTO long_columns (id, v) VALUES (?, ?)", columns: [ids, values] },
        { query: "UPDATE long_columns SET v = v WHERE id = ?", values: [1] },
        { query: "UPDATE long_columns SET v = v WHERE id = ?", values: [0] },
      ],
    });
    if (!batch.ok) throw new Error(String(batch.error));
    expect((batch.value as unknown[]).slice(2)).toEqual([
      ...ids.map((id) => [1, id]),
      [1, rows],
      [0, rows],
    ]);
    const read = await till.invoke("plugin:sql|select", {
      db: "sqlite:kot.db",
      query: "SELECT v FROM long_columns ORDER BY id",
      values: [],
    });
    expect(read).toEqual({ ok: true, value: values.map((v) => ({ v })) });
  });

  it("never settles a call of a reloaded page with an answer meant for the page before", async () => {
    // Sends a request that waits on the server; the page keeps the promise of its head.
    const sendSlow = (url: string) =>
      till.page.evaluate((url) => {
        const w = window as unknown as {
          __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
          slowHead?: Promise<unknown>;
        };
        const invoke = w.__PELMORA_INTERNALS__.invoke;
        w.slowHead = invoke("plugin:http|fetch", {
          clientConfig: { method: "GET", url, headers: [], data: null },
        }).then((rid) => invoke("plugin:http|fetch_send", { rid }));
      }, url);
    const arrived = (path: string) => waitUntilWaiting(path);

    await sendSlow(`${base}/slow/old`);
    await arrived("/slow/old");
    await till.page.reload({ waitUntil: "load" });
    // The new page's calls take the same places in its sequence as the old page's did.
    await sendSlow(`${base}/slow/new`);
    await arrived("/slow/new");
    release("/slow/old");
    await new Promise((resolve) => setTimeout(resolve, 300));
    release("/slow/new");
    const head = await till.page.evaluate(
      () => (window as unknown as { slowHead: Promise<{ url: string; status: number }> }).slowHead,
    );
    expect(head).toMatchObject({ status: 200, url: `${base}/slow/new` });
  });

  it("hands a body streamed for the page to the page's own read once, and to nothing else", async () => {
    const value = async (cmd: string, args: object) => {
      const answer = await till.invoke(cmd, args);
      if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`);
      return answer.value;
    };
    const rid = await value("plugin:http|fetch", {
      clientConfig: { method: "GET", url: `${base}/menu`, headers: [], data: null },
    });
    const head = (await value("plugin:http|fetch_send", { rid })) as { rid: number };
    const { url } = (await value("plugin:http|fetch_read_body", {
      rid: head.rid,
      whole: true,
    })) as { url: string };

    // A navigation is no read of the page's: the body stays for it.
    const own = till.page.url();
    const navigation = await till.page.goto(url).then(
      (reply) => reply?.status() ?? "no reply",
      (error: unknown) => String(error),
    );
    expect(String(navigation)).toMatch(/ERR_ACCESS_DENIED/);
    // The refusal's error page comes in after the failed navigation has returned.
    await till.page.waitForURL(/^chrome-error:/, { timeout: 15000 });
    await till.page.goto(own, { waitUntil: "load" });
    expect(await till.pageReadBytes(url)).toBe(Buffer.byteLength(MENU_TEXT));
    expect(await till.pageReadBytes(url)).toBe("failed");
  });

  /** Bounded wait until the server holds a request for `path`. */
  async function waitUntilWaiting(path: string) {
    for (let i = 0; i < 100 && !waiting.has(path); i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(waiting.has(path)).toBe(true);
  }
});
