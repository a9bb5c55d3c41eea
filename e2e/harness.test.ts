// Checks of the harness's own helpers against the real services they start.
import { execFile } from "node:child_process";

import { describe, expect, it } from "vitest";

import {
  launchTill,
  programsBuilt,
  startDemoServer,
  startKeyring,
  startPrinter,
  waitUntil,
} from "./harness.js";

function pipe(command: string, args: string[], env: NodeJS.ProcessEnv, input: string) {
  return new Promise<{ code: number; stdout: string; stderr: string }>((resolve) => {
    const child = execFile(command, args, { env, timeout: 10_000 }, (err, stdout, stderr) =>
      resolve({ code: err ? Number(err.code ?? 1) : 0, stdout, stderr }),
    );
    child.stdin?.end(input);
  });
}

describe("demo server helper", () => {
  it("starts on a free port, drives faults and records requests", async () => {
    const server = await startDemoServer();
    expect(server.url).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);

    const login = () =>
      fetch(`${server.url}/api/billing/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: server.email, password: server.password }),
      });
    await server.addFault({ path: "/api/billing/log*", mode: "status", status: 503, count: 1 });
    expect((await login()).status).toBe(503);
    expect((await login()).status).toBe(200);

    const seen = await server.requests();
    expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual([
      "POST /api/billing/login",
      "POST /api/billing/login",
    ]);
    await server.reset();
    expect(await server.requests()).toEqual([]);
    expect(await server.state()).toEqual(expect.any(Object));

    const pid = server.pid;
    await server.stop();
    expect(() => process.kill(pid, 0)).toThrow();
  });
});

describe("keyring helper", () => {
  it("offers an unlocked Secret Service on a private bus", async () => {
    const keyring = await startKeyring();
    const env = { ...process.env, ...keyring.env, DISPLAY: "" };
    const attrs = ["service", "pelmora-harness-check"];
    const stored = await pipe("secret-tool", ["store", "--label=check", ...attrs], env, "s3cret");
    expect(stored.stderr).toBe("");
    const found = await pipe("secret-tool", ["lookup", ...attrs], env, "");
    expect(found.stdout).toBe("s3cret");
    await keyring.stop();
    const gone = await pipe("secret-tool", ["lookup", ...attrs], env, "");
    expect(gone.code).not.toBe(0);
  });
});

describe("printer helper", () => {
  it("keeps every job's bytes unchanged, in order", async () => {
    const printer = await startPrinter();
    const env = { ...process.env, ...printer.env };
    const texts = ["KOT #1\nPaneer Tikka x2  ₹ 480.00\n", "BILL — table 4\n"];
    for (const text of texts) {
      const printed = await pipe("lp", ["-d", printer.printerName], env, text);
      expect(printed.code, printed.stderr).toBe(0);
    }
    const refused = await pipe("lp", ["-d", "no-such-printer"], env, "x");
    expect(refused).toMatchObject({ code: 1, stderr: expect.stringContaining("does not exist") });
    expect(await printer.jobs()).toEqual(texts);
    await printer.stop();
  });
});

describe.skipIf(!programsBuilt())("till helper", () => {
  it("runs page work with the DevTools connection let go, and drives the page after", async () => {
    const till = await launchTill();
    try {
      const told: string[] = [];
      const doubled = await till.unattended(
        async (n: number) => {
          await new Promise((resolve) => setTimeout(resolve, 50));
          return n * 2;
        },
        21,
        { onStart: () => told.push("start"), onEnd: () => told.push("end") },
      );
      expect(doubled).toBe(42);
      expect(told).toEqual(["start", "end"]);
      await expect(
        till.unattended(() => Promise.reject(new Error("the work failed")), undefined),
      ).rejects.toThrow("the work failed");
      // Attached again, with the dialog recorder's binding in place.
      await till.page.evaluate(() => alert("after"));
      await waitUntil("the alert recorded", () => till.alerts().includes("after"), 10_000);
    } finally {
      await till.stop();
    }
  });
});
