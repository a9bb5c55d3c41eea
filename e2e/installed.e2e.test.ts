// The program as the .deb installs it: it starts headless and shows the sign-in screen, and it
// knows the package it came from. scripts/package-check.sh installs the package and runs this
// file with PELMORA_INSTALLED_PROGRAM; otherwise it is skipped.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchTill, type Till } from "./harness.js";

const installed = process.env.PELMORA_INSTALLED_PROGRAM;

describe.skipIf(!installed)("the installed program", () => {
  let till: Till;

  beforeAll(async () => {
    till = await launchTill({ program: installed });
  });
  afterAll(async () => {
    await till?.stop();
  });

  it("shows the sign-in screen", async () => {
    await till.page.getByText("Sign in to your cashier account").waitFor({ timeout: 20_000 });
    await expect(till.page.getByRole("button", { name: /Sign In/ }).isVisible()).resolves.toBe(
      true,
    );
    await till.screenshot("installed-sign-in");
  });

  it("reports the package it was installed from", async () => {
    expect(await till.invoke("plugin:app|bundle_type")).toEqual({ ok: true, value: "deb" });
    expect(await till.invoke("plugin:app|name")).toEqual({ ok: true, value: "pelmora" });
  });
});
