// A takeaway or delivery order the server took waits for its payment on a locked screen. The
// wait outlives the program: after a restart the till opens that order again, so an order the
// kitchen has is never left open with no screen to take its payment.
import { localDb } from "../data/localDb";
import type { Bill } from "../types";

export interface PlacedOrder {
  mode: "takeaway" | "delivery";
  serverOrderId: number;
}

/** This till's order waiting for its payment, read from kot.db alone; null when there is none. */
export async function orderAwaitingPayment(): Promise<PlacedOrder | null> {
  try {
    const row = await localDb.getOrderAwaitingPayment();
    if (!row || typeof row.server_id !== "number") return null;
    return {
      mode: row.order_type === "delivery" ? "delivery" : "takeaway",
      serverOrderId: row.server_id,
    };
  } catch (err) {
    console.error("Could not read the order waiting for its payment:", err);
    return null;
  }
}

/** The order waits no more: paid here, or closed on the server. */
export async function orderSettled(serverOrderId: number): Promise<void> {
  try {
    await localDb.markOrderPaid(serverOrderId);
  } catch (err) {
    console.error("Could not note order " + serverOrderId + " as paid:", err);
  }
}

/** A server that names an order's status shows it closed: paid, say, by a reply this till lost. */
export function orderBillClosed(bill: Bill | null): boolean {
  const status = (bill as { status?: unknown } | null)?.status;
  return typeof status === "string" && status !== "" && status !== "open";
}
