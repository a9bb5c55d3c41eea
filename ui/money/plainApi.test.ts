import { beforeAll, describe, expect, it, vi } from "vitest";
import { localDb } from "../data/localDb";
import { demoServerAvailable } from "../server/demoServerForTests";
import { useDemoShell } from "../server/demoShellForTests";
import type { Bill } from "../types";
import { clearInFlight, markInFlight } from "./inFlight";
import { newPaymentKey } from "./paymentKeys";
import * as till from "./tillForTests";
import { CHAI, DOSA, TABLE, cartOf, confirm, pay } from "./tillForTests";

let sync: typeof import("../server/sync");
let bills: typeof import("./tableBill");
let batches: typeof import("./batches");
let doubts: typeof import("./doubts");
let payments: typeof import("./payments");

const processBill = `/api/billing/tables/${TABLE}/process-bill`;
let stamp = 1900000000000;

describe.skipIf(!demoServerAvailable)("the money path against a server with the plain API", () => {
  const shell = useDemoShell({ plainApi: true });

  beforeAll(async () => {
    sync = await import("../server/sync");
    bills = await import("./tableBill");
    batches = await import("./batches");
    doubts = await import("./doubts");
    payments = await import("./payments");
  });

  const serverDown = () => till.serverDown(shell.server);
  const serverBack = () => till.serverBack(shell.server);
  const payOffline = (bill: Bill, received: string) =>
    pay(bill, received, true, newPaymentKey()).result;
  /** Two pushes once a post in doubt has had time to land, the clock moved on by its grace. */
  async function pushTwiceAfterTheGrace() {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(Date.now() + doubts.DOUBT_GRACE_MS);
      for (let run = 0; run < 2; run++) await sync.pushPendingOrders();
    } finally {
      vi.useRealTimers();
    }
  }
  const paymentRows = () =>
    shell.sql.database().exec("SELECT synced, status, refusal FROM pending_payments")[0]?.values;

  /** A dosa ordered online, then paid offline while the server is down. */
  async function dosaPaidOffline() {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    // The screen reloads the bill after a batch, which keeps it for offline use.
    await bills.loadTableBill(TABLE);
    await serverDown();
    const offlineBill = await bills.loadTableBill(TABLE);
    expect(offlineBill).toMatchObject({ offline: true, grand_total: 126 });
    expect(await payOffline(offlineBill, "200")).toBeNull();
    await serverBack();
  }

  it("a replay whose reply was lost is delivered, and never settles the next guests' chai", async () => {
    await dosaPaidOffline();
    await shell.server.fault({ path: processBill, count: 1, mode: "drop_reply" });
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedPendingPayments()).toHaveLength(1);

    expect((await confirm(CHAI)).kind).toBe("accepted");
    await sync.pushPendingOrders();
    expect(paymentRows()).toEqual([[1, "delivered", null]]);
    expect(await shell.postsTo(processBill)).toHaveLength(1);
    const { orders, payments: settled } = await shell.server.state();
    expect(settled).toHaveLength(1);
    expect(orders.map((o) => o.status)).toEqual(["paid", "open"]);
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: false, grand_total: 31.5 });
  });

  it("a waiting payment hides its orders; refused, it hides nothing and the cashier is told", async () => {
    await dosaPaidOffline();
    // Sending it now would settle the chai as well: it waits no longer, it is refused.
    await serverDown();
    expect((await confirm(CHAI)).kind).toBe("queued");
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: true, subtotal: 30 });
    await serverBack();
    await sync.pushPendingOrders();

    expect(await shell.postsTo(processBill)).toEqual([]);
    expect(paymentRows()).toEqual([[1, "refused", expect.stringMatching(/did not cover/)]]);
    expect(await localDb.getUnseenRefusals()).toEqual([
      expect.objectContaining({ table_id: TABLE, grand_total: 126, amount_paid: 200 }),
    ]);
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: false, subtotal: 150 });
    await serverDown();
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: true, subtotal: 150 });
  });

  it.each([
    ["the server applied it", "drop_reply", null, 1],
    [
      "the server never got it, which the till cannot know",
      "close",
      "The server did not answer in time, so this payment may have been applied. Check the bill before you take it again.",
      0,
    ],
  ])(
    "an online payment that got no answer is told as the bill then shows: %s",
    async (_name, mode, told, applied) => {
      await sync.syncData();
      expect((await confirm(DOSA)).kind).toBe("accepted");
      const bill = await bills.loadTableBill(TABLE);
      await shell.server.fault({ path: processBill, count: 1, mode });
      const paid = pay(bill, "200", false, newPaymentKey());
      expect(await paid.result).toBe(told);
      expect(paid.onSuccess).toHaveBeenCalledTimes(applied);
      expect((await shell.server.state()).payments).toHaveLength(applied);
      expect(await shell.postsTo(processBill)).toHaveLength(1);
    },
  );

  it("a takeaway told failed is left on the server rather than posted again to find it", async () => {
    await sync.syncData();
    const lost = {
      mode: "takeaway" as const,
      tableName: "Takeaway",
      cart: await cartOf(DOSA),
      localId: `offline-${stamp++}`,
    };
    markInFlight(lost.localId);
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "close",
    });
    // The connection ended with no answer: it may have been placed, and the cashier is told so.
    expect((await batches.submitBatch(lost)).kind).toBe("in-doubt");
    clearInFlight(lost.localId);
    for (let run = 0; run < 2; run++) await sync.pushPendingOrders();

    expect(await shell.postsTo("/api/billing/orders")).toHaveLength(1);
    expect((await shell.server.state()).orders).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith(
      expect.stringMatching(/does not remove repeated batches/),
      lost.localId,
    );
    expect(shell.printed).toEqual([]);
  });

  it("a table batch stays in doubt when the look at its bill fails, and is never sent blindly", async () => {
    await sync.syncData();
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    expect((await confirm(DOSA)).kind).toBe("queued");
    const tableBill = `/api/billing/tables/${TABLE}/bill`;
    await shell.server.fault({
      path: tableBill,
      method: "GET",
      count: 1,
      mode: "status",
      status: 500,
    });
    await sync.pushPendingOrders();
    await sync.pushPendingOrders();

    expect(await shell.postsTo("/api/billing/orders")).toHaveLength(1);
    expect((await shell.server.state()).orders).toHaveLength(1);
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
  });

  it("a table batch is in doubt while its post is out, so a till killed meanwhile looks first", async () => {
    await sync.syncData();
    const inDoubt = () =>
      shell.sql.database().exec("SELECT in_doubt, synced FROM orders")[0]?.values ?? [];
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "delay",
      delay_ms: 3000,
    });
    const confirmed = confirm(DOSA);
    await vi.waitFor(() => expect(inDoubt()).toEqual([[1, 0]]), { timeout: 20000, interval: 50 });
    expect((await confirmed).kind).toBe("accepted");
    expect(inDoubt()).toEqual([[1, 1]]);

    // A refusal says the server made nothing: no doubt is left to resolve.
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "status",
      status: 503,
    });
    expect((await confirm(CHAI)).kind).toBe("queued");
    expect(inDoubt()).toEqual([
      [1, 1],
      [0, 0],
    ]);
  });

  it.each([
    ["the server made the order", "drop_reply", 1, 1],
    ["the server never got it", "close", 0, 2],
  ])(
    "a table batch whose post got no answer is looked for on the bill, and goes again only once that post had time to land: %s",
    async (_name, mode, ordersMeanwhile, posts) => {
      await sync.syncData();
      await shell.server.fault({ path: "/api/billing/orders", method: "POST", count: 1, mode });
      expect((await confirm(DOSA)).kind).toBe("queued");
      expect(shell.printed).toHaveLength(1);

      // A slow server may still act on that post: a second one now could be a second order.
      await sync.pushPendingOrders();
      expect(await shell.postsTo("/api/billing/orders")).toHaveLength(1);
      expect((await shell.server.state()).orders).toHaveLength(ordersMeanwhile);

      await pushTwiceAfterTheGrace();
      expect(await shell.postsTo("/api/billing/orders")).toHaveLength(posts);
      expect((await shell.server.state()).orders).toHaveLength(1);
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
      expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: false, subtotal: 120 });
    },
  );

  it("of two alike batches in doubt on one table, the bill's order is taken as the newer one's", async () => {
    await sync.syncData();
    const post = { path: "/api/billing/orders", method: "POST", count: 1 };
    // The older post never reached the server; the newer one was made and its answer lost.
    await shell.server.fault({ ...post, mode: "close" });
    expect((await confirm(DOSA)).kind).toBe("queued");
    await shell.server.fault({ ...post, mode: "drop_reply" });
    expect((await confirm(DOSA)).kind).toBe("queued");
    const [older, newer] = (await localDb.getUnsyncedOrders()).map((o) => o.local_id).sort();

    await pushTwiceAfterTheGrace();
    const made = (await shell.server.state()).orders.map((o) => o.local_id).sort();
    expect(made).toEqual([older, newer]);
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
  });

  it("an online payment waits until every batch of its bill has reached the server", async () => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: -1,
      mode: "status",
      status: 503,
    });
    expect((await confirm(CHAI)).kind).toBe("queued");
    const bill = await bills.loadTableBill(TABLE);
    expect(bill).toMatchObject({ offline: false, subtotal: 150 });

    // This server would settle the dosa alone and leave the chai it was paid for owed.
    const key = newPaymentKey();
    expect(await pay(bill, "158", false, key).result).toBe(payments.BATCHES_NOT_SENT_TEXT);
    expect(await shell.postsTo(processBill)).toEqual([]);

    await serverBack();
    expect(await pay(bill, "158", false, key).result).toBeNull();
    const { orders, payments: settled } = await shell.server.state();
    expect(orders.map((o) => o.status)).toEqual(["paid", "paid"]);
    expect(settled).toHaveLength(1);
  });
});
