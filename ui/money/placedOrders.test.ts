import { beforeAll, describe, expect, it, vi } from "vitest";
import { demoServerAvailable } from "../server/demoServerForTests";
import { useDemoShell } from "../server/demoShellForTests";
import type { Bill } from "../types";
import { newPaymentKey } from "./paymentKeys";
import { CHAI, DOSA, cartOf, confirm } from "./tillForTests";

let sync: typeof import("../server/sync");
let batches: typeof import("./batches");
let placed: typeof import("./placedOrders");
let payments: typeof import("./payments");
let loader: typeof import("../bills/billLoader");
let figures: typeof import("./paymentFigures");

describe.skipIf(!demoServerAvailable)("a takeaway the server took and no one has paid yet", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    sync = await import("../server/sync");
    batches = await import("./batches");
    placed = await import("./placedOrders");
    payments = await import("./payments");
    loader = await import("../bills/billLoader");
    figures = await import("./paymentFigures");
  });

  const payOrder = (orderId: number, bill: Bill) =>
    payments.processPayment({
      selectedMethod: "cash",
      customerNameText: "",
      customerPhoneText: "",
      discountKind: "fixed",
      figures: figures.paymentFigures(bill, "", "fixed", "500"),
      orderData: bill,
      offlineMode: false,
      paymentTarget: "order",
      orderId,
      onSuccess: vi.fn(),
      pushPendingOrders: sync.pushPendingOrders,
      paymentKey: newPaymentKey(),
    });

  it("waits for its payment in kot.db, which a restart reads, until it is paid here", async () => {
    await sync.syncData();
    const outcome = await batches.submitBatch({
      mode: "delivery",
      tableName: "Delivery",
      cart: await cartOf(DOSA),
      localId: "offline-1800000000001",
    });
    if (outcome.kind !== "accepted") throw new Error(`not placed: ${outcome.kind}`);
    // A table batch never waits so: its table's bill takes its payment.
    expect((await confirm(CHAI)).kind).toBe("accepted");
    expect(await placed.orderAwaitingPayment()).toEqual({
      mode: "delivery",
      serverOrderId: outcome.serverOrderId,
    });
    const bill = await loader.loadOrderBill(outcome.serverOrderId);
    expect(placed.orderBillClosed(bill)).toBe(false);

    expect(await payOrder(outcome.serverOrderId, bill)).toBeNull();
    expect(await placed.orderAwaitingPayment()).toBeNull();
    expect(placed.orderBillClosed(await loader.loadOrderBill(outcome.serverOrderId))).toBe(true);
    expect((await shell.server.state()).payments).toHaveLength(1);
  });
});
