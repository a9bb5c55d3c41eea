// Hostile payloads through the program's bridge: every call is answered, the program stays up,
// and nothing outside its own files is touched.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  launchTill,
  programsBuilt,
  signIn,
  useJourney,
  waitUntil,
  type DemoServer,
  type Till,
} from "./harness.js";

const built = programsBuilt();

describe.skipIf(!built)("the bridge under hostile payloads", () => {
  let till: Till;
  let outside: string;

  beforeAll(async () => {
    outside = mkdtempSync(join(tmpdir(), "pelmora-outside-"));
    till = await launchTill();
  });
  afterAll(async () => {
    await till?.stop();
    rmSync(outside, { recursive: true, force: true });
  });

  /** The program still answers an ordinary call. */
  const stillAnswers = async () =>
    expect(await till.invoke("plugin:path|join", { paths: ["a", "b"] })).toEqual({
      ok: true,
      value: "a/b",
    });

  it("answers a call whose arguments hold a lone surrogate", async () => {
    const answer = await till.invoke("plugin:path|join", { paths: ["Pizza \ud83c"] });
    expect(answer.ok).toBe(false);
    expect(String(!answer.ok && answer.error)).toMatch(
      /^invalid arguments: not valid JSON: .*surrogate U\+D800\.\.U\+DBFF must be followed by/,
    );
    await stillAnswers();
  });

  it("answers arguments nested a hundred thousand deep", async () => {
    const error = await till.page.evaluate(async () => {
      let deep: unknown = [];
      for (let i = 0; i < 100000; i += 1) deep = [deep];
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args: unknown): Promise<unknown> };
      };
      return w.__PELMORA_INTERNALS__.invoke("plugin:path|join", { paths: deep }).then(
        () => "answered with a value",
        (reason: unknown) => String(reason),
      );
    });
    // The page's own serialiser may give up first; either way the call is answered.
    expect(error).toMatch(
      /^invalid arguments: nested deeper than 256 levels$|^invalid arguments for plugin:path\|join: /,
    );
    await stillAnswers();
  });

  // With the arguments object around it, a list nested n deep reaches n + 1 levels. Qt's reader
  // drops a message past 1024 levels before it has an id, so the page must send such arguments
  // as text, even when only a toJSON makes them that deep.
  it.each([
    [
      "a list at the deepest level the host reads",
      255,
      false,
      /^invalid argument `paths`: expected a list of strings$/,
    ],
    ["a list one level deeper", 256, false, /^invalid arguments: nested deeper than 256 levels$/],
    [
      "a value whose toJSON nests it past Qt's reader",
      2000,
      true,
      /nested deeper than 256 levels$/,
    ],
  ])("answers %s", async (_, depth, viaToJson, reason) => {
    const error = await till.page.evaluate(
      async ({ depth, viaToJson }) => {
        let deep: unknown = [];
        for (let i = 1; i < depth; i += 1) deep = [deep];
        const made = deep;
        const w = window as unknown as {
          __PELMORA_INTERNALS__: { invoke(cmd: string, args: unknown): Promise<unknown> };
        };
        return w.__PELMORA_INTERNALS__
          .invoke("plugin:path|join", {
            paths: viaToJson ? { toJSON: () => made } : made,
          })
          .then(
            () => "answered with a value",
            (why: unknown) => String(why),
          );
      },
      { depth, viaToJson },
    );
    expect(error).toMatch(reason);
    await stillAnswers();
  });

  it("refuses a printer name holding a NUL", async () => {
    expect(
      await till.invoke("print_thermal", { text: "KOT\n", printer: "Counter\u0000Kitchen" }),
    ).toEqual({
      ok: false,
      error: "invalid args `printer` for command `print_thermal`: the text holds a NUL character",
    });
  });

  it("keeps SQL on its own database", async () => {
    expect(await till.invoke("plugin:sql|load", { db: "sqlite:kot.db" })).toEqual({
      ok: true,
      value: "sqlite:kot.db",
    });
    const sql = (query: string) =>
      till.invoke("plugin:sql|execute", { db: "sqlite:kot.db", query, values: [] });
    const elsewhere = join(outside, "stolen.db");
    for (const query of [`ATTACH DATABASE '${elsewhere}' AS o`, `VACUUM INTO '${elsewhere}'`]) {
      const answer = await sql(query);
      expect(answer.ok).toBe(false);
      expect(String(!answer.ok && answer.error)).toMatch(
        /^error returned from database: \(code: 23\) .*: the SQL bridge works only on its own database/,
      );
    }
    expect(existsSync(elsewhere)).toBe(false);
    // Its own database still takes statements (the counts it answers are the connection's last).
    expect(await sql("CREATE TABLE IF NOT EXISTS probe (x)")).toMatchObject({ ok: true });
  });
});

describe.skipIf(!built)("the program under hostile server replies", () => {
  // Table 1 holds an order, so every pull snapshots its bill.
  const journey = useJourney({
    signedIn: false,
    prepare: (server) =>
      server
        .api("POST", "/billing/orders", {
          table_id: 1,
          order_type: "dine_in",
          items: [{ item_id: 1, quantity: 1 }],
        })
        .then(() => undefined),
  });
  let server: DemoServer;
  let till: Till;
  const consoleLines: string[] = [];

  const sql = (query: string) => till.select(query);
  const caches = async () => ({
    categories: await sql("SELECT * FROM categories ORDER BY id"),
    items: await sql("SELECT * FROM items ORDER BY id"),
    tables: await sql("SELECT * FROM tables ORDER BY id"),
    snapshots: await sql("SELECT table_id, payload FROM table_bill_snapshots ORDER BY table_id"),
  });
  /** Runs a synchronisation and waits for the console line that ends the part under test. */
  const syncUntil = async (line: string) => {
    const seen = consoleLines.length;
    await till.page.evaluate(() => window.dispatchEvent(new Event("online")));
    await waitUntil(
      `the console line "${line}"`,
      async () => consoleLines.slice(seen).some((text) => text.startsWith(line)) || undefined,
      30_000,
    );
  };
  beforeAll(async () => {
    ({ server, till } = journey);
    till.page.on("console", (message) => consoleLines.push(message.text()));
    await signIn(till, server);
    await waitUntil(
      "the bill of table 1 and every picture in the local cache",
      async () =>
        ((await sql("SELECT table_id FROM table_bill_snapshots WHERE table_id = 1")).length === 1 &&
          (
            await sql(
              "SELECT id FROM items WHERE local_image_path IS NULL AND thumbnail_url IS NOT NULL",
            )
          ).length === 0) ||
        undefined,
      30_000,
    );
  });
  it("refuses a bill larger than the reply limit and keeps the stored one", async () => {
    const before = await caches();
    // 33 MiB: past the 32 MiB every server call may read.
    await server.addFault({
      path: "/api/billing/tables/1/bill",
      method: "GET",
      mode: "status",
      status: 200,
      raw_body: "0123456789abcdef".repeat(4096),
      repeat: 528,
    });
    await syncUntil("[Bill snapshot] prefetch failed for table 1");
    await server.clearFaults();
    expect(consoleLines.filter((text) => text.startsWith("[Bill snapshot]")).at(-1)).toMatch(
      /reply body too large: more than 33554432 bytes/,
    );
    expect(await caches()).toEqual(before);
  });

  it("keeps the menu and tables when a captive portal answers every call", async () => {
    const before = await caches();
    await server.addFault({
      path: "/api/billing/*",
      method: "GET",
      mode: "status",
      status: 200,
      raw_body: "<html><body>Sign in to the hotel Wi-Fi</body></html>",
    });
    await syncUntil("Menu/table pull failed");
    await server.clearFaults();
    expect(await caches()).toEqual(before);
    expect(before.items.length).toBeGreaterThan(0);
  });

  it("ends a pull whose menu holds a lone surrogate, and the next pull runs", async () => {
    const before = await caches();
    await server.addFault({
      path: "/api/billing/items",
      method: "GET",
      count: 1,
      mode: "status",
      status: 200,
      raw_body: '{"items":[{"id":1,"category_id":1,"name":"Pizza \\ud83c","price":100}]}',
    });
    await syncUntil("Menu/table pull failed");
    expect(await caches()).toEqual(before);

    await server.api("POST", "/billing/tables", {
      table_number: "T-99",
      name: "",
      capacity: 2,
      location: "",
    });
    await syncUntil("[Native Request] GET");
    await waitUntil(
      "the new table in the local cache",
      async () =>
        (await sql("SELECT id FROM tables WHERE table_number = 'T-99'")).length === 1 || undefined,
      30_000,
    );
  });
});
