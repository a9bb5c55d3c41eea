// Journeys through the program itself: its embedded page, the bridge, the permission check, printing.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchTill, startPrinter, type Printer, type Till } from "./harness.js";

describe("the program", () => {
  let printer: Printer;
  let till: Till;

  beforeAll(async () => {
    printer = await startPrinter();
    till = await launchTill({ printer });
  });
  afterAll(async () => {
    await till?.stop();
    await printer?.stop();
  });

  it("shows the page embedded in the executable", async () => {
    expect(till.page.url()).toMatch(/^pelmora:\/\/localhost\//);
    expect(await till.page.title()).toBe("pelmora");
    // The bridge object alone: the shell injects no script object of its own.
    const objects = await till.page.evaluate(() => [
      typeof Reflect.get(window, "__PELMORA__"),
      typeof Reflect.get(window, "__PELMORA_INTERNALS__"),
    ]);
    expect(objects).toEqual(["undefined", "object"]);
    const path = await till.screenshot("embedded-page");
    expect(existsSync(path)).toBe(true);
  });

  it.each([
    ["plugin:app|name", "pelmora"],
    ["plugin:app|version", "0.1.0"],
    ["plugin:app|identifier", "com.quorvel.pelmora"],
    ["plugin:app|corvane_version", "0.1.0"],
    // A plain build, not installed from a package.
    ["plugin:app|bundle_type", null],
  ])("answers %s", async (cmd, value) => {
    expect(await till.invoke(cmd)).toEqual({ ok: true, value });
  });

  it("reads a text file line by line inside the thumbnails folder, to a clear end", async () => {
    mkdirSync(join(till.appDataDir, "thumbnails"), { recursive: true });
    writeFileSync(join(till.appDataDir, "thumbnails", "notes.txt"), "Dal ₹120\r\nNaan\n");
    writeFileSync(join(till.appDataDir, "kot.txt"), "outside\n");
    const options = { baseDir: 14 };
    const opened = await till.invoke("plugin:fs|read_text_file_lines", {
      path: "thumbnails/notes.txt",
      options,
    });
    expect(opened.ok).toBe(true);
    const rid = (opened as { value: number }).value;
    const next = () => till.invoke("plugin:fs|read_text_file_lines_next", { rid });
    const line = (text: string) => [...Buffer.from(text), 0];
    expect(await next()).toEqual({ ok: true, value: line("Dal ₹120") });
    expect(await next()).toEqual({ ok: true, value: line("Naan") });
    expect(await next()).toEqual({ ok: true, value: [1] });
    expect(await next()).toEqual({ ok: false, error: `resource id ${rid} is invalid` });

    // A reader given up early is released by its id.
    const early = await till.invoke("plugin:fs|read_text_file_lines", {
      path: "thumbnails/notes.txt",
      options,
    });
    const earlyRid = (early as { value: number }).value;
    expect(await till.invoke("plugin:resources|close", { rid: earlyRid })).toEqual({
      ok: true,
      value: null,
    });
    expect(await till.invoke("plugin:fs|read_text_file_lines_next", { rid: earlyRid })).toEqual({
      ok: false,
      error: `resource id ${earlyRid} is invalid`,
    });

    expect(
      await till.invoke("plugin:fs|read_text_file_lines", { path: "kot.txt", options }),
    ).toEqual({ ok: false, error: `forbidden path: ${join(till.appDataDir, "kot.txt")}` });
  });

  it("answers a granted bridge command", async () => {
    const joined = await till.invoke("plugin:path|join", { paths: ["thumbnails", "a.png"] });
    expect(joined).toEqual({ ok: true, value: "thumbnails/a.png" });
  });

  it("serves a picture of the thumbnails folder up to 5 MiB and refuses a larger one", async () => {
    const folder = join(till.appDataDir, "thumbnails");
    mkdirSync(folder, { recursive: true });
    const limit = 5 * 1024 * 1024;
    writeFileSync(join(folder, "at-limit.png"), Buffer.alloc(limit, 7));
    writeFileSync(join(folder, "over-limit.png"), Buffer.alloc(limit + 1, 7));
    const load = (name: string) =>
      till.pageReadBytes(`asset://localhost/${encodeURIComponent(join(folder, name))}`);
    expect(await load("at-limit.png")).toBe(limit);
    expect(await load("over-limit.png")).toBe("failed");
  });

  it.each([
    ["plugin:fs|open", { path: "/etc/passwd" }, "Command plugin:fs|open not allowed by ACL"],
    ["plugin:fs|seek", { rid: 1, offset: 0 }, "Command plugin:fs|seek not allowed by ACL"],
    ["reboot_till", {}, "Command reboot_till not found"],
  ])("refuses %s with the exact text", async (cmd, args, text) => {
    expect(await till.invoke(cmd, args)).toEqual({ ok: false, error: text });
  });

  it("refuses to print without a printer name, and prints with one", async () => {
    expect(await till.invoke("print_thermal", { text: "KOT\n", printer: "" })).toEqual({
      ok: false,
      error: "Printer name is required on Windows",
    });
    const text = "KOT #7\nMasala Dosa x1  ₹ 120.00\n— thank you —\n";
    expect(await till.invoke("print_thermal", { text, printer: printer.printerName })).toEqual({
      ok: true,
      value: null,
    });
    expect(await printer.jobs()).toEqual([text]);
  });
});
