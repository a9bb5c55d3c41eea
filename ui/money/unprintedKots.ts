// Confirmed batches whose kitchen ticket did not print: the batch stands, and the cashier is told
// until the notice is dismissed, so the kitchen can be told by other means.
import type { BillingMode } from "../types";

export interface UnprintedKot {
  id: number;
  /** The table's name, or the kind of order. */
  order: string;
  /** The printer the ticket went to; null when none is set. */
  printer: string | null;
  /** The printer command's own failure text. */
  cause: string;
}

let kots: readonly UnprintedKot[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function changed(next: readonly UnprintedKot[]): void {
  kots = next;
  for (const listener of listeners) listener();
}

/** The tickets not yet dismissed, oldest first; the same list until one is added or dismissed. */
export function unprintedKots(): readonly UnprintedKot[] {
  return kots;
}

export function onUnprintedKot(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function orderName(mode: BillingMode, tableName: string): string {
  if (mode === "table") return tableName || "a table";
  return mode === "takeaway" ? "a takeaway order" : "a delivery order";
}

export function noteUnprintedKot(
  mode: BillingMode,
  tableName: string,
  printer: string | null,
  err: unknown,
): void {
  const cause = typeof err === "string" ? err : String((err as Error | null)?.message ?? err);
  changed([...kots, { id: nextId++, order: orderName(mode, tableName), printer, cause }]);
}

export function dismissUnprintedKot(id: number): void {
  changed(kots.filter((kot) => kot.id !== id));
}

/** The cashier's words: which order, which printer (or that none is set) and why. */
export function unprintedKotText(kot: UnprintedKot): string {
  const head = `The kitchen ticket for ${kot.order} did not print`;
  if (kot.printer === null) {
    return `${head}: no printer is set. The order is confirmed: tell the kitchen, and choose the printer in Settings.`;
  }
  return `${head} on printer "${kot.printer}": ${kot.cause}. The order is confirmed: tell the kitchen, and check the printer and its name in Settings.`;
}
