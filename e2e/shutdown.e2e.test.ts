// How quickly the program ends on SIGTERM at the sign-in screen and signed in (with a server call
// still waiting for its reply) and when its window is closed, and that what the page stored
// survives each end. The times are reported in artifacts/shutdown.json, not asserted.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  artifactsDir,
  launchTill,
  programsBuilt,
  signIn,
  startDisplay,
  useJourney,
  type DemoServer,
  type Display,
  type Keyring,
  type Till,
} from "./harness.js";

const built = programsBuilt();
const RUNS = 3;

describe.skipIf(!built)("ending the program", () => {
  const journey = useJourney({ signedIn: false });
  let server: DemoServer;
  let keyring: Keyring;
  let till: Till;
  const report: Record<string, number[]> = { signedOutMs: [], signedInMs: [], windowClosedMs: [] };

  beforeAll(() => {
    ({ server, keyring, till } = journey);
  });
  afterAll(() => {
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, "shutdown.json"), JSON.stringify(report, null, 2));
    console.log("ending the program:", report);
  });

  // A key of the test's own: the settings keys come back from kot.db at start, which would hide
  // whether local storage itself was written out.
  const stored = () => till.page.evaluate(() => localStorage.getItem("shutdown_probe"));

  it("ends on SIGTERM at the sign-in screen and keeps the page's storage", async () => {
    for (let run = 0; run < RUNS; run++) {
      await till.page.getByText("Sign in to your cashier account").waitFor({ timeout: 20_000 });
      await till.page.evaluate((n) => localStorage.setItem("shutdown_probe", `Counter ${n}`), run);
      report.signedOutMs.push(Math.round(await till.restart()));
      expect(await stored()).toBe(`Counter ${run}`);
    }
  });

  // Each close is its own step: three ends and starts under one budget do not hold on a busy machine.
  describe("closing its window", () => {
    let display: Display;
    let onDisplay: Till;

    beforeAll(async () => {
      display = await startDisplay();
      onDisplay = await launchTill({ keyring, env: display.env });
      await signIn(onDisplay, server);
    });
    afterAll(async () => {
      await onDisplay?.stop();
      await display?.stop();
    });

    it.each(Array.from({ length: RUNS }, (_, run) => run))(
      "ends when its window is closed, signed in, and keeps the page's storage (run %i)",
      async (run) => {
        await onDisplay.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
        await onDisplay.page.evaluate(
          (n) => localStorage.setItem("shutdown_probe", `Door ${n}`),
          run,
        );
        report.windowClosedMs.push(Math.round(await onDisplay.restartAfterClosingWindow(display)));
        expect(await onDisplay.page.evaluate(() => localStorage.getItem("shutdown_probe"))).toBe(
          `Door ${run}`,
        );
      },
    );
  });

  it("ends on SIGTERM signed in, with a server call waiting, and stays signed in", async () => {
    await signIn(till, server);
    for (let run = 0; run < RUNS; run++) {
      await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
      // The board's next reload hangs: the end must not wait for that reply.
      await server.addFault({ path: "/api/billing/tables", mode: "hang", count: 1 });
      await till.page.getByRole("button", { name: "Refresh" }).click();
      await till.page.evaluate((n) => localStorage.setItem("shutdown_probe", `Bar ${n}`), run);
      report.signedInMs.push(Math.round(await till.restart()));
      expect(await stored()).toBe(`Bar ${run}`);
      await server.clearFaults();
    }
    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    expect(await till.page.evaluate(() => localStorage.getItem("api_base"))).toBe(server.url);
  });
});
