// Journeys through the program itself: its embedded page, the bridge, the permission check, printing.
import { existsSync } from "node:fs";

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
    const marker = await till.page.evaluate(() => typeof Reflect.get(window, "__PELMORA__"));
    expect(marker).toBe("object");
    const path = await till.screenshot("embedded-page");
    expect(existsSync(path)).toBe(true);
  });

  it("answers a granted bridge command", async () => {
    const joined = await till.invoke("plugin:path|join", { paths: ["thumbnails", "a.png"] });
    expect(joined).toEqual({ ok: true, value: "thumbnails/a.png" });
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
