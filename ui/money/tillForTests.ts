// A cashier's steps for the money path's tests against the demo server: confirm, pay, server down.
import { vi } from "vitest";
import { localDb } from "../data/localDb";
import type { DemoServer } from "../server/demoServerForTests";
import type { Bill, CartLine } from "../types";
import { paymentFigures } from "./paymentFigures";

export const DOSA = 5; // ₹120, ₹126 with tax
export const CHAI = 19; // ₹30, ₹31.50 with tax
export const TABLE = 1;

let stamp = 1700000000000;

export async function cartOf(itemId: number): Promise<CartLine[]> {
  const item = (await localDb.getItems()).find((i) => i.id === itemId)!;
  return [{ ...item, quantity: 1, cartKey: `i${item.id}` }];
}

/** Table `TABLE` confirms one portion of `itemId`. */
export async function confirm(itemId: number) {
  const { submitBatch } = await import("./batches");
  return submitBatch({
    mode: "table",
    tableId: TABLE,
    tableName: "Window 1",
    cart: await cartOf(itemId),
    localId: `offline-${stamp++}`,
  });
}

/** Table `TABLE` pays `bill` in cash with `received`, online or queued. */
export function pay(bill: Bill, received: string, offlineMode: boolean, paymentKey: string) {
  const onSuccess = vi.fn();
  // Loaded here, not above: the page's modules must load after the test shell is in place.
  const result = Promise.all([import("./payments"), import("./push")]).then(
    ([{ processPayment }, { pushPendingOrders }]) =>
      processPayment({
        selectedMethod: "cash",
        customerNameText: "",
        customerPhoneText: "",
        discountKind: "fixed",
        figures: paymentFigures(bill, "", "fixed", received),
        orderData: bill,
        offlineMode,
        tableId: TABLE,
        paymentTarget: "table",
        onSuccess,
        pushPendingOrders,
        paymentKey,
      }),
  );
  return { result, onSuccess };
}

export const serverDown = (server: DemoServer) =>
  server.fault({ path: "/api/*", count: -1, mode: "status", status: 503 });
export const serverBack = (server: DemoServer) => server.control("DELETE", "/__test/faults");
