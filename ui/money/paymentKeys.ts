// The idempotency key each payment of a bill carries, kept for the bill until one succeeds.
import type { Bill, BillOrderEntry } from "../types";

/** A fresh idempotency key: 128 random bits in hex. */
export function newPaymentKey(): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (byte) =>
    byte.toString(16).padStart(2, "0"),
  ).join("");
}

/**
 * What a payment settles: the order, or the table and its batches. A batch is named by its local
 * id wherever the bill knows it, so the same batches read the same before and after they reached
 * the server.
 */
export function paymentSubject(
  paymentTarget: "table" | "order",
  orderId: number | null | undefined,
  bill: Bill,
): string {
  if (paymentTarget === "order" && orderId !== undefined && orderId !== null) {
    return `order ${orderId}`;
  }
  const orders: BillOrderEntry[] = Array.isArray(bill.orders) ? bill.orders : [];
  const batches = orders.map((o) => String(o?.local_id ?? o?.id)).sort();
  return `table ${bill.table?.id ?? ""} ${batches.join(" ")}`;
}

// A payment whose outcome the page never learnt (a lost reply, a bound that ran out) may have
// been applied: a new dialog for the same bill, online or queued offline, must be the same
// payment to the server, not a second one.
const keys = new Map<string, string>();

export function paymentKeyFor(subject: string): string {
  let key = keys.get(subject);
  if (key === undefined) {
    key = newPaymentKey();
    keys.set(subject, key);
  }
  return key;
}

/** The payment of `subject` has succeeded; a later one is another payment. */
export function paymentSucceeded(subject: string): void {
  keys.delete(subject);
}
