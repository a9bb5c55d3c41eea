// Benchmark (not a test): start-up to the sign-in screen and sign-in to a board of 100 tables, in
// the real program. Run: cd e2e && npx vitest bench --run signin-performance.bench.ts
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  artifactsDir,
  programsBuilt,
  launchTill,
  startDemoServer,
  startKeyring,
  type DemoServer,
} from "./harness.js";
import { median, oneRunBench } from "./lib/measure.js";

const TABLE_COUNT = 100;
const RUNS = 5;

/** Tops the demo restaurant up to TABLE_COUNT tables. */
async function seedTables(server: DemoServer) {
  const tables = async () =>
    ((await server.api("GET", "/billing/tables")) as { tables: unknown[] }).tables.length;
  for (let i = (await tables()) + 1; i <= TABLE_COUNT; i++) {
    await server.api("POST", "/billing/tables", {
      table_number: `P-${i}`,
      name: `Perf ${i}`,
      capacity: 4,
    });
  }
  const seeded = await tables();
  if (seeded !== TABLE_COUNT)
    throw new Error(`the server holds ${seeded} tables, not ${TABLE_COUNT}`);
}

async function main() {
  if (!programsBuilt()) throw new Error("build the program first");
  const server = await startDemoServer();
  const keyring = await startKeyring();
  await seedTables(server);

  const launchedAt = Date.now();
  const till = await launchTill({ keyring });
  const page = till.page;
  // The harness reloads the page after attaching: measure that load in the page itself too.
  const reloadToSignIn = await page
    .waitForFunction(
      () =>
        document.body.innerText.includes("Sign in to your cashier account")
          ? performance.now()
          : false,
      undefined,
      { polling: "raf", timeout: 20_000 },
    )
    .then((handle) => handle.jsonValue() as Promise<number>);
  const launchToSignIn = Date.now() - launchedAt;

  const signIns: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await page.locator("#login-api-base").fill(server.url);
    await page.locator("#login-email").fill(server.email);
    await page.locator("#login-password").fill(server.password);
    await page.evaluate(() => {
      const w = window as unknown as { __signInAt?: number };
      const button = document.querySelector("button[type=submit]")!;
      button.addEventListener("click", () => (w.__signInAt = performance.now()), {
        capture: true,
        once: true,
      });
    });
    await page.getByRole("button", { name: /Sign In/ }).click();
    const elapsed = await page
      .waitForFunction(
        (count) => {
          const w = window as unknown as { __signInAt?: number };
          const shown = document.querySelectorAll("[data-testid=table-card]").length;
          return shown >= count && w.__signInAt !== undefined
            ? performance.now() - w.__signInAt
            : false;
        },
        TABLE_COUNT,
        { polling: "raf", timeout: 30_000 },
      )
      .then((handle) => handle.jsonValue() as Promise<number>);
    signIns.push(Math.round(elapsed));
    await page.getByRole("button", { name: "Logout" }).click();
    await page.getByText("Sign in to your cashier account").waitFor();
  }

  const report = {
    launchToSignInMs: launchToSignIn,
    reloadToSignInMs: Math.round(reloadToSignIn),
    signInToTablesMs: signIns,
    signInToTablesMedianMs: median(signIns),
  };
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, "performance-signin.json"), JSON.stringify(report, null, 2));
  console.log("sign-in performance:", report);
}

oneRunBench("start-up to sign-in, and sign-in to a board of tables", main);
