// Batches whose post got no answer, on a server that does not remove repeats: found, never re-sent blindly.
import { asNumber } from "../data/money";
import { listOrEmpty } from "../data/localBills";
import { localDb } from "../data/localDb";
import { apiClient, serverShows } from "../server/apiClient";
import type { Bill, BillLine } from "../types";
import { outcomeUnknown } from "./outcome";

interface PricedLine {
  quantity: unknown;
  price: unknown;
}

const lineKey = (line: PricedLine) => `${asNumber(line.quantity)}x${asNumber(line.price)}`;
const linesKey = (lines: PricedLine[]) => lines.map(lineKey).sort().join(",");

/**
 * How long a batch in doubt is only looked for on the bill, counted from its last post leaving or
 * being given up: a slow server may still act on that post, and a second one would be a second
 * order and a second KOT. Twice the page's bound on a call.
 */
export const DOUBT_GRACE_MS = 60_000;

/** Whether a batch in doubt that its table's bill does not show may be posted again. */
export function mayPostAgain(batch: { doubt_since?: number | null }): boolean {
  return Date.now() - (batch.doubt_since ?? 0) >= DOUBT_GRACE_MS;
}

/**
 * The order of `bill` that a batch in doubt became: the newest one with the same lines (quantity
 * and unit price) that no other batch of this till has claimed; null when there is none.
 */
export function orderMatching(
  bill: Bill | null | undefined,
  lines: PricedLine[],
  claimed: Set<number>,
): number | null {
  const byOrder = new Map<number, BillLine[]>();
  for (const line of listOrEmpty<BillLine>(bill?.line_items)) {
    const id = line?.order_id;
    if (typeof id !== "number" || claimed.has(id)) continue;
    byOrder.set(id, [...(byOrder.get(id) ?? []), line]);
  }
  const wanted = linesKey(lines);
  const found = [...byOrder].filter(([, own]) => linesKey(own) === wanted).map(([id]) => id);
  return found.length > 0 ? Math.max(...found) : null;
}

/**
 * Marks synced every batch in doubt of the table that `bill` (the server's, just read) shows as an
 * order, so the bill counts it once and the push never posts it again; answers their local ids.
 */
export async function settleDoubts(tableId: number, bill: Bill): Promise<Set<string>> {
  const settled = new Set<string>();
  // Newest first, each taking the newest order alike: an older batch still in doubt was looked
  // for before without being found, so of two alike the newer is likelier to be the one made.
  // Local ids are "offline-" and the time in milliseconds, all of one length.
  const doubts = (await localDb.getUnsyncedOrders())
    .filter((order) => order.in_doubt === 1 && order.table_id === tableId)
    .sort((a, b) => (a.local_id < b.local_id ? 1 : a.local_id > b.local_id ? -1 : 0));
  if (doubts.length === 0) return settled;
  const claimed = new Set(await localDb.getClaimedServerIds(tableId));
  for (const batch of doubts) {
    const found = orderMatching(bill, batch.items, claimed);
    if (found === null) continue;
    await localDb.markSynced(batch.local_id, found);
    claimed.add(found);
    settled.add(batch.local_id);
  }
  return settled;
}

/** Reads the table's bill and settles its batches in doubt. */
export async function settleDoubtsOfTable(tableId: number): Promise<Set<string>> {
  const bill = (await apiClient.get<Bill>(`/billing/tables/${tableId}/bill`)).data;
  return settleDoubts(tableId, bill);
}

/**
 * Marks a table batch in doubt before its post leaves, where the server cannot remove a repeat:
 * a till killed before the answer then looks for the batch on the bill first, as after a lost
 * answer, instead of posting it again blindly.
 */
export async function markLeaving(localId: string, tableId?: number | null): Promise<void> {
  if (tableId != null && !serverShows("batch-dedupe")) await localDb.markInDoubt(localId);
}

/**
 * After a post that failed: whether the server may have made the order anyway (no answer, and no
 * removal of repeats). A table batch keeps that in the outbox; an answer clears the mark again.
 */
export async function settleFailedPost(
  localId: string,
  tableId: number | null | undefined,
  err: unknown,
): Promise<boolean> {
  const inDoubt = outcomeUnknown(err) && !serverShows("batch-dedupe");
  if (tableId == null) return inDoubt;
  try {
    await (inDoubt ? localDb.markInDoubt(localId) : localDb.clearDoubt(localId));
  } catch (markErr) {
    console.error("Could not note whether order " + localId + " is in doubt:", markErr);
  }
  return inDoubt;
}
