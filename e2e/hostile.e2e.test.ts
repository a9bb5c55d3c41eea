// Hostile payloads through the program's bridge: every call is answered, the program stays up,
// and nothing outside its own files is touched.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchTill, programsBuilt, type Till } from "./harness.js";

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
