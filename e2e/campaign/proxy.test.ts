// A till's own line to the real demo server: each fault does what the server's own would, and a post
// the server acted on without the till getting the reply is known to be in doubt.
import { beforeAll, describe, expect, it } from "vitest";

import { programsBuilt, startDemoServer, type DemoServer, type FaultSpec } from "../harness.js";
import { waitUntil } from "../lib/processes.js";
import { startTillLine, type TillLine } from "./proxy.js";

const BATCH = { table_id: 1, items: [{ item_id: 5, quantity: 1 }] };
const ORDERS = "/api/billing/orders";

describe.skipIf(!programsBuilt())("a till's line to the server", () => {
  let server: DemoServer;
  let line: TillLine;
  let token = "";

  beforeAll(async () => {
    server = await startDemoServer();
    line = await startTillLine(server.url);
    const login = await fetch(`${line.url}/api/billing/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: server.email, password: server.password }),
    });
    token = ((await login.json()) as { token: string }).token;
  });

  /** Posts a batch through the line; the status, or the error when no reply came within `waitMs`. */
  async function post(localId: string, waitMs = 5_000) {
    try {
      const reply = await fetch(`${line.url}${ORDERS}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ ...BATCH, local_id: localId }),
        signal: AbortSignal.timeout(waitMs),
      });
      return { status: reply.status, extensions: reply.headers.get("x-pelmora-extensions") };
    } catch {
      return { status: 0, extensions: null };
    }
  }

  const ordersMade = async (localId: string) =>
    ((await server.state()) as { orders: { local_id: string }[] }).orders.filter(
      (o) => o.local_id === localId,
    ).length;

  it.each<[string, FaultSpec | null, { status: number; made: number; inDoubt: boolean }]>([
    ["no fault", null, { status: 201, made: 1, inDoubt: false }],
    [
      "a 503",
      { path: ORDERS, mode: "status", status: 503 },
      { status: 503, made: 0, inDoubt: false },
    ],
    [
      "a closed connection",
      { path: ORDERS, mode: "close" },
      { status: 0, made: 0, inDoubt: false },
    ],
    ["a lost reply", { path: ORDERS, mode: "drop_reply" }, { status: 0, made: 1, inDoubt: true }],
  ])("%s", async (name, fault, expected) => {
    const localId = `offline-${name.replace(/ /g, "-")}`;
    await line.clearFaults();
    if (fault) await line.addFault({ ...fault, count: 1 });
    const reply = await post(localId);
    expect(reply.status).toBe(expected.status);
    // A fault's reply shows the extensions as the server's own replies do.
    if (reply.status) expect(reply.extensions).toContain("batch-dedupe");
    expect(await ordersMade(localId)).toBe(expected.made);
    expect(line.inDoubt().some((r) => r.body.includes(localId))).toBe(expected.inDoubt);
    expect((await line.requests()).at(-1)?.body).toContain(localId);
    // The fault was spent on that one request.
    expect((await post(`${localId}-again`)).status).toBe(201);
  });

  it("lets the server act on a slow post after the till gave up, and knows it is in doubt", async () => {
    await line.addFault({ path: ORDERS, mode: "delay", delay_ms: 1_500, count: 1 });
    expect((await post("offline-slow", 300)).status).toBe(0);
    // Clearing the faults does not cut the server's delay short.
    await line.clearFaults();
    expect(await ordersMade("offline-slow")).toBe(0);
    await waitUntil(
      "the slow post made",
      async () => (await ordersMade("offline-slow")) === 1,
      10_000,
    );
    await waitUntil(
      "the slow post in doubt",
      () => line.inDoubt().some((r) => r.body.includes("offline-slow")),
      5_000,
    );
  });
});
