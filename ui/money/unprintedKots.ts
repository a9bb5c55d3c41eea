// Confirmed batches whose kitchen ticket did not print: the batch stands, and the cashier is told
// until the notice is dismissed, so the kitchen can be told by other means.
import type { BillingMode } from "../types";

export interface UnprintedKot {
  id: number;
  /** The batch's `local_id`. */
  localId: string;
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
  return mode === "takeaway" ? "a takeaway" : "a delivery";
}

export function noteUnprintedKot(
  batch: { localId: string; mode: BillingMode; tableName: string },
  printer: string | null,
  err: unknown,
): void {
  const cause = typeof err === "string" ? err : String((err as Error | null)?.message ?? err);
  const order = orderName(batch.mode, batch.tableName);
  changed([...kots, { id: nextId++, localId: batch.localId, order, printer, cause }]);
}

export function dismissUnprintedKots(ids: readonly number[]): void {
  changed(kots.filter((kot) => !ids.includes(kot.id)));
}

/** Tickets that failed the same way, told together so that a printer left broken fills no screen. */
export interface UnprintedKotGroup {
  ids: number[];
  orders: string[];
  printer: string | null;
  cause: string;
}

export function groupedByCause(list: readonly UnprintedKot[]): UnprintedKotGroup[] {
  const groups = new Map<string, UnprintedKotGroup>();
  for (const kot of list) {
    // With no printer set the host's text adds nothing.
    const cause = kot.printer === null ? "" : kot.cause;
    const key = JSON.stringify([kot.printer, cause]);
    const group = groups.get(key) ?? { ids: [], orders: [], printer: kot.printer, cause };
    group.ids.push(kot.id);
    group.orders.push(kot.order);
    groups.set(key, group);
  }
  return [...groups.values()];
}

/** The cashier's words: which orders, which printer (or that none is set) and why. */
export function unprintedKotText(group: UnprintedKotGroup): string {
  const one = group.orders.length === 1;
  const head = one
    ? `The kitchen ticket for ${group.orders[0]} did not print`
    : `${group.orders.length} kitchen tickets did not print (${group.orders.join(", ")})`;
  const confirmed = one ? "The order is confirmed" : "The orders are confirmed";
  if (group.printer === null) {
    return `${head}: no printer is set. ${confirmed}: tell the kitchen, and choose the printer in Settings.`;
  }
  return `${head} on printer "${group.printer}": ${group.cause}. ${confirmed}: tell the kitchen, and check the printer and its name in Settings.`;
}
