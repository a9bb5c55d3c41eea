// Journeys of a power cut just after the cashier set something: what was set comes back.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";

import {
  programsBuilt,
  signIn,
  launchTill,
  startDemoServer,
  startKeyring,
  waitUntil,
  type DemoServer,
  type Keyring,
  type Till,
} from "./harness.js";

const built = programsBuilt();
// Local storage reaches disk only seconds after a write; the cut comes well before that.
const CUT_AFTER_MS = 1000;

let server: DemoServer;
let other: DemoServer;

const theme = (till: Till) => till.page.evaluate(() => document.documentElement.dataset.theme);
const signInScreen = (till: Till) => till.page.getByText("Sign in to your cashier account");

/** Waits until the program, started again, asks the given server for its tables. */
async function tablesRequested(from: DemoServer) {
  await waitUntil(
    "the tables asked of " + from.url,
    async () => (await from.requests()).some((r) => r.path === "/api/billing/tables"),
    20_000,
  );
}

async function powerCutAndStart(till: Till) {
  await till.page.waitForTimeout(CUT_AFTER_MS);
  await till.kill();
  await server.clearRequests();
  await other.clearRequests();
  await till.restart();
}

beforeAll(async () => {
  if (!built) return;
  server = await startDemoServer();
  other = await startDemoServer();
});

afterAll(async () => {
  await server?.stop();
  await other?.stop();
});

describe.skipIf(!built)("what the cashier set survives a power cut", () => {
  let keyring: Keyring;
  let till: Till;

  // The keyring outlives the program's folders, so every case gets one of its own.
  beforeEach(async () => {
    keyring = await startKeyring();
    till = await launchTill({ keyring });
    await signInScreen(till).waitFor({ timeout: 20_000 });
  });
  afterEach(async () => {
    await till?.stop();
    await keyring?.stop();
  });

  it("a cut one second after the first sign-in brings the dashboard back on the same server", async () => {
    await signIn(till, server);
    await powerCutAndStart(till);
    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    await till.page.getByText("Demo Cashier").waitFor();
    await tablesRequested(server);
    await till.page.mouse.move(0, 0);
    await till.screenshot("power-cut-after-sign-in");
  });

  it("a cut one second after Save Configuration keeps the printer name and the theme", async () => {
    await signIn(till, server);
    await till.page.getByRole("button", { name: "Settings" }).click();
    await till.page.getByRole("button", { name: /Light/ }).click();
    await till.page.locator("#settings-printer-name").fill("XP-80 Counter");
    await till.page.getByRole("button", { name: /Save Configuration/ }).click();
    await powerCutAndStart(till);

    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    expect(await theme(till)).toBe("light");
    await tablesRequested(server);
    await till.page.getByRole("button", { name: "Settings" }).click();
    await expect(till.page.locator("#settings-printer-name").inputValue()).resolves.toBe(
      "XP-80 Counter",
    );
    await till.page.waitForTimeout(400);
    await till.screenshot("power-cut-after-save-configuration");
  });

  it("a cut just after signing in to another server comes back on the new one", async () => {
    await signIn(till, other);
    // A clean end writes local storage out: it now holds the first server and its user.
    await till.restart();
    await till.page.getByRole("button", { name: "Logout" }).click();
    await signIn(till, server);
    await powerCutAndStart(till);

    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    await tablesRequested(server);
    expect((await other.requests()).filter((r) => r.path.startsWith("/api/"))).toEqual([]);
  });

  it("a cut on a placed takeaway's locked screen opens that order again until it is paid", async () => {
    // A restart gives the till a new page: the locator is made anew for it.
    const waiting = () => till.page.getByText("KOT sent — pay to complete");
    await signIn(till, server);
    await till.page.getByRole("button", { name: /Takeaway order/ }).click();
    await till.page
      .getByRole("button", { name: /Masala Chai/ })
      .first()
      .click({ timeout: 30_000 });
    await till.page.getByRole("button", { name: /Confirm order & KOT/ }).click();
    await waiting().waitFor({ timeout: 20_000 });
    await till.kill();
    await till.restart();

    await waiting().waitFor({ timeout: 30_000 });
    await till.page.getByText("Running: ₹31.5").waitFor({ timeout: 20_000 });
    expect(await till.page.getByText("Takeaway order").count()).toBe(0);
    await till.screenshot("power-cut-takeaway-waiting");
    await till.page.getByRole("button", { name: "Pay" }).click();
    const dialog = till.page.getByRole("dialog", { name: "Final bill & payment" });
    await dialog.locator('input[type="number"]').last().fill("100");
    await dialog.getByRole("button", { name: /Process & print bill/ }).click();
    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    const { payments } = (await server.state()) as { payments: { order_type?: unknown }[] };
    expect(payments.filter((p) => p.order_type === "takeaway")).toHaveLength(1);

    await till.restart();
    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    expect(await waiting().count()).toBe(0);
  });

  it("a token in the keyring without its server address and user shows the sign-in screen", async () => {
    const stored = await till.invoke("plugin:secret|set_token", { token: "orphan-token" });
    expect(stored.ok).toBe(true);
    await till.restart();
    await signInScreen(till).waitFor({ timeout: 20_000 });
    await expect(till.page.getByText("Takeaway order").count()).resolves.toBe(0);
    // The till does not keep a token it cannot use.
    await expect(till.invoke("plugin:secret|get_token", {})).resolves.toEqual({
      ok: true,
      value: null,
    });
    await till.screenshot("power-cut-orphan-token");
  });
});
