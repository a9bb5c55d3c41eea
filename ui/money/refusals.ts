// Payments the server refused after the cashier was told they succeeded: kept, and told.
import { localDb } from "../data/localDb";
import type { RefusedPayment } from "../types";

const listeners = new Set<() => void>();

/** Calls `listener` whenever a payment has been refused; answers the unsubscribe. */
export function onRefusal(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function announceRefusal(): void {
  for (const listener of listeners) listener();
}

/** The refusals the cashier has not dismissed, oldest first. */
export function unseenRefusals(): Promise<RefusedPayment[]> {
  return localDb.getUnseenRefusals();
}

export async function dismissRefusal(id: number): Promise<void> {
  await localDb.markRefusalSeen(id);
  announceRefusal();
}

/** The cashier's words for a refusal: the table, the money taken and the server's reason. */
export function refusalText(refusal: RefusedPayment): string {
  const table = refusal.table_number ?? String(refusal.table_id);
  const reason = refusal.refusal || "No reason was given.";
  return `Payment refused for Table ${table}: ₹${refusal.grand_total} taken offline (₹${refusal.amount_paid} received) was not applied. The server said: ${reason} The table's orders are owed again.`;
}
