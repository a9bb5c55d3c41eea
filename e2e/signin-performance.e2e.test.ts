// Measures start-up to the sign-in screen and sign-in to a board of 100 tables, in the real program.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  artifactsDir,
  programsBuilt,
  launchTill,
  startDemoServer,
  startKeyring,
  type DemoServer,
  type Keyring,
} from "./harness.js";

const built = programsBuilt();

const TABLE_COUNT = 100;
const RUNS = 5;

let server: DemoServer;
let keyring: Keyring;

async function api(path: string, token: string, body?: unknown) {
  const reply = await fetch(`${server.url}/api/billing${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: {
      "Content-Type": "application/json",
      Accept: "application/json",
      Authorization: `Bearer ${token}`,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${path}: ${reply.status} ${await reply.text()}`);
  return reply.json() as Promise<Record<string, unknown>>;
}

/** Tops the demo restaurant up to TABLE_COUNT tables. */
async function seedTables() {
  const { token } = (await api("/login", "", {
    email: server.email,
    password: server.password,
  })) as { token: string };
  const existing = ((await api("/tables", token)).tables as unknown[]).length;
  for (let i = existing + 1; i <= TABLE_COUNT; i++) {
    await api("/tables", token, { table_number: `P-${i}`, name: `Perf ${i}`, capacity: 4 });
  }
  expect(((await api("/tables", token)).tables as unknown[]).length).toBe(TABLE_COUNT);
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

beforeAll(async () => {
  if (!built) return;
  server = await startDemoServer();
  keyring = await startKeyring();
  await seedTables();
});

afterAll(async () => {
  await keyring?.stop();
  await server?.stop();
});

describe.skipIf(!built)("performance", () => {
  it(`start-up to sign-in, and sign-in to ${TABLE_COUNT} tables painted`, async () => {
    const launchedAt = Date.now();
    const till = await launchTill({ keyring });
    try {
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
      expect(signIns).toHaveLength(RUNS);
    } finally {
      await till.stop();
    }
  });
});
