import { beforeAll, describe, expect, it } from "vitest";
import { localDb } from "../data/localDb";
import { demoServerAvailable } from "../server/demoServerForTests";
import { clearInFlight, markInFlight } from "./inFlight";
import { useDemoShell } from "../server/demoShellForTests";
import type { Bill, TablesResponse } from "../types";
import { newPaymentKey, paymentKeyFor, paymentSubject } from "./paymentKeys";
import * as till from "./tillForTests";
import { CHAI, DOSA, TABLE, cartOf, confirm, pay } from "./tillForTests";

let sync: typeof import("../server/sync");
let bills: typeof import("./tableBill");
let batches: typeof import("./batches");

let stamp = 1750000000000;

describe.skipIf(!demoServerAvailable)("money exactly once against the demo server", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    sync = await import("../server/sync");
    bills = await import("./tableBill");
    batches = await import("./batches");
  });

  const serverDown = () => till.serverDown(shell.server);
  const serverBack = () => till.serverBack(shell.server);

  it("a table paid offline is settled for exactly that bill, once, after the next guests ordered", async () => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    await bills.loadTableBill(TABLE);

    await serverDown();
    const offlineBill = await bills.loadTableBill(TABLE);
    expect(offlineBill).toMatchObject({ offline: true, grand_total: 126 });
    const offline = pay(offlineBill, "200", true, newPaymentKey());
    expect(await offline.result).toBeNull();
    expect(offline.onSuccess).toHaveBeenCalledWith(74);

    await serverBack();
    expect((await confirm(CHAI)).kind).toBe("accepted");
    // The first replay is applied but its reply is lost; the next one gets the first answer.
    await shell.server.fault({
      path: `/api/billing/tables/${TABLE}/process-bill`,
      count: 1,
      mode: "drop_reply",
    });
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedPendingPayments()).toHaveLength(1);
    await sync.pushPendingOrders();
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
    expect(await shell.postsTo(`/api/billing/tables/${TABLE}/process-bill`)).toHaveLength(2);

    const { orders, payments: settled } = await shell.server.state();
    expect(settled.map((p) => [p.amount_due, p.amount_paid])).toEqual([[126, 200]]);
    expect(orders.map((o) => [o.status, o.payment_id])).toEqual([
      ["paid", settled[0].id],
      ["open", null],
    ]);
    // The next guests are asked for their chai alone.
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: false, grand_total: 31.5 });
  });

  it("a batch whose reply was lost counts once in the bill, online and from the snapshot", async () => {
    await sync.syncData();
    await serverDown();
    expect((await confirm(DOSA)).kind).toBe("queued");
    await serverBack();
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedOrders()).toHaveLength(1);
    expect((await shell.server.state()).orders).toHaveLength(1);

    const online = await bills.loadTableBill(TABLE);
    expect(online).toMatchObject({ offline: false, subtotal: 120, grand_total: 126 });
    expect(online.line_items).toHaveLength(1);
    await serverDown();
    const fromSnapshot = await bills.loadTableBill(TABLE);
    expect(fromSnapshot).toMatchObject({ offline: true, subtotal: 120, grand_total: 126 });
    expect(fromSnapshot.line_items).toHaveLength(1);

    await serverBack();
    const paid = pay(online, "126", false, newPaymentKey());
    expect(await paid.result).toBeNull();
    expect((await shell.server.state()).payments.map((p) => p.amount_due)).toEqual([126]);
  });

  it("pressing again after a lost reply is answered with the first payment and prints its bill", async () => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    const bill = await bills.loadTableBill(TABLE);
    const key = newPaymentKey();
    await shell.server.fault({
      path: `/api/billing/tables/${TABLE}/process-bill`,
      count: 1,
      mode: "drop_reply",
    });
    const first = pay(bill, "130", false, key);
    expect(await first.result).not.toBeNull();
    expect(first.onSuccess).not.toHaveBeenCalled();
    // Meanwhile the next guests order; the same payment must not settle their chai.
    expect((await confirm(CHAI)).kind).toBe("accepted");

    shell.printed.length = 0;
    const again = pay(bill, "130", false, key);
    expect(await again.result).toBeNull();
    expect(again.onSuccess).toHaveBeenCalledWith(4);
    expect(shell.printed.join("")).toContain("TAX INVOICE");
    const { orders, payments: settled } = await shell.server.state();
    expect(settled).toHaveLength(1);
    expect(orders.map((o) => o.status)).toEqual(["paid", "open"]);
  });

  it("paying the same bill offline after a lost reply is the same payment, applied once", async () => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    const bill = await bills.loadTableBill(TABLE);
    const keyOf = (b: Bill) => paymentKeyFor(paymentSubject("table", null, b));
    await shell.server.fault({
      path: `/api/billing/tables/${TABLE}/process-bill`,
      count: 1,
      mode: "drop_reply",
    });
    expect(await pay(bill, "130", false, keyOf(bill)).result).not.toBeNull();

    // The cashier, told it failed, takes the bill again with the server gone.
    await serverDown();
    const offlineBill = await bills.loadTableBill(TABLE);
    expect(offlineBill).toMatchObject({ offline: true, grand_total: 126 });
    expect(keyOf(offlineBill)).toBe(keyOf(bill));
    expect(await pay(offlineBill, "130", true, keyOf(offlineBill)).result).toBeNull();

    await serverBack();
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
    expect((await shell.server.state()).payments).toHaveLength(1);
  });

  const processBill = `/api/billing/tables/${TABLE}/process-bill`;
  it.each<[string, (bill: Bill) => Promise<void>]>([
    [
      "paid offline, replayed by the sync whose pull stored the bill",
      async () => {
        await serverDown();
        const offlineBill = await bills.loadTableBill(TABLE);
        expect(await pay(offlineBill, "126", true, newPaymentKey()).result).toBeNull();
        await serverBack();
        await sync.syncData();
        expect((await shell.server.state()).payments).toHaveLength(1);
      },
    ],
    [
      "paid offline while its batch was queued; the replay refused once, the bill read again",
      async () => {
        await serverDown();
        expect((await confirm(DOSA)).kind).toBe("queued");
        const offlineBill = await bills.loadTableBill(TABLE);
        expect(offlineBill).toMatchObject({ subtotal: 240 });
        expect(await pay(offlineBill, "252", true, newPaymentKey()).result).toBeNull();
        await serverBack();
        await shell.server.fault({ path: processBill, count: 1, mode: "status", status: 503 });
        await sync.pushPendingOrders();
        await sync.pullMenuAndTables();
        expect(await localDb.getUnsyncedPendingPayments()).toHaveLength(1);
      },
    ],
    [
      "paid online",
      async (bill) => {
        expect(await pay(bill, "126", false, newPaymentKey()).result).toBeNull();
      },
    ],
    [
      "paid at another till",
      async (bill) => {
        const { apiClient } = await import("../server/apiClient");
        await apiClient.post(`/billing/tables/${TABLE}/process-bill`, {
          payment_method: "cash",
          amount_paid: 126,
          order_ids: bill.orders!.map((o) => o.id),
          amount_due: 126,
          idempotency_key: "another-till",
        });
        await sync.syncData();
      },
    ],
  ])("an offline bill never offers what was already paid: %s", async (_name, settle) => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    await settle(await bills.loadTableBill(TABLE));

    await serverDown();
    expect((await confirm(CHAI)).kind).toBe("queued");
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: true, subtotal: 30 });
  });

  it("a table list read before a bill was stored does not drop that bill", async () => {
    await sync.syncData();
    const { apiClient } = await import("../server/apiClient");
    const writesBeforeList = localDb.billSnapshotWrites();
    const stale = (await apiClient.get<TablesResponse>("/billing/tables")).data.tables;
    expect((await confirm(DOSA)).kind).toBe("accepted");
    await bills.loadTableBill(TABLE);
    await sync.prefetchBillSnapshots(stale, writesBeforeList);

    await serverDown();
    expect(await bills.loadTableBill(TABLE)).toMatchObject({ offline: true, subtotal: 120 });
  });

  it("an online bill read before a queued payment's replay leaves out what it paid", async () => {
    await sync.syncData();
    expect((await confirm(DOSA)).kind).toBe("accepted");
    await bills.loadTableBill(TABLE);
    await serverDown();
    const offlineBill = await bills.loadTableBill(TABLE);
    expect(offlineBill).toMatchObject({ subtotal: 120 });
    expect(await pay(offlineBill, "126", true, newPaymentKey()).result).toBeNull();
    await serverBack();
    expect((await confirm(CHAI)).kind).toBe("accepted");

    const online = await bills.loadTableBill(TABLE);
    expect(online).toMatchObject({ offline: false, subtotal: 30 });
    expect(await pay(online, "32", false, newPaymentKey()).result).toBeNull();
    const { payments: settled } = await shell.server.state();
    expect(settled.map((p) => [p.amount_due, p.amount_paid])).toEqual([
      [126, 126],
      [32, 32],
    ]);
  });

  it("a takeaway told failed is never sent later, and trying again after a lost reply makes one order", async () => {
    await sync.syncData();
    const takeaway = {
      mode: "takeaway" as const,
      tableName: "Takeaway",
      cart: await cartOf(DOSA),
      localId: `offline-${stamp++}`,
    };
    // Held, as its screen holds it, while the cashier may try again.
    markInFlight(takeaway.localId);
    await serverDown();
    expect((await batches.submitBatch(takeaway)).kind).toBe("failed");
    await serverBack();
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    expect((await batches.submitBatch(takeaway)).kind).toBe("failed");
    expect(await localDb.getUnsyncedOrders()).toEqual([]);
    await sync.pushPendingOrders();
    expect(shell.printed).toEqual([]);

    const placed = await batches.submitBatch(takeaway);
    const { orders } = await shell.server.state();
    expect(orders.map((o) => [o.local_id, o.order_type])).toEqual([[takeaway.localId, "takeaway"]]);
    expect(placed).toEqual({ kind: "accepted", serverOrderId: orders[0].id });
    expect(shell.printed).toHaveLength(1);
    clearInFlight(takeaway.localId);
    await sync.pushPendingOrders();
    expect((await shell.server.state()).orders.map((o) => o.status)).toEqual(["open"]);
  });

  it("a takeaway told failed after a lost reply is withdrawn from the server once its screen lets go", async () => {
    await sync.syncData();
    const lost = { mode: "delivery" as const, tableName: "Delivery", cart: await cartOf(DOSA) };
    const never = { mode: "takeaway" as const, tableName: "Takeaway", cart: await cartOf(CHAI) };
    const [lostId, neverId] = [`offline-${stamp++}`, `offline-${stamp++}`];
    markInFlight(lostId);
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    expect((await batches.submitBatch({ ...lost, localId: lostId })).kind).toBe("failed");
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "close",
    });
    expect((await batches.submitBatch({ ...never, localId: neverId })).kind).toBe("failed");
    const made = (await shell.server.state()).orders;
    expect(made.map((o) => [o.local_id, o.status])).toEqual([[lostId, "open"]]);

    // Offline, nothing is decided; the screen still holding its batch keeps it open.
    await serverDown();
    await sync.pushPendingOrders();
    await serverBack();
    await sync.pushPendingOrders();
    expect((await shell.server.state()).orders.map((o) => o.local_id)).toContain(lostId);
    expect((await shell.server.state()).orders.find((o) => o.local_id === lostId)?.status).toBe(
      "open",
    );

    clearInFlight(lostId);
    await sync.pushPendingOrders();
    const { orders } = await shell.server.state();
    expect(orders.map((o) => [o.local_id, o.status])).toEqual([
      [lostId, "cancelled"],
      [neverId, "cancelled"],
    ]);
    expect((await localDb.getWithdrawnOrders()).map((w) => w.local_id)).toEqual([]);
    expect(shell.printed).toEqual([]);
  });
});
