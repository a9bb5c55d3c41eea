// Batches whose post got no answer, on a server that does not remove repeats: found, never re-sent blindly.
import { asNumber } from "../data/money";
import { listOrEmpty } from "../data/localBills";
import { localDb } from "../data/localDb";
import { apiClient } from "../server/apiClient";
import type { Bill, BillLine } from "../types";

interface PricedLine {
  quantity: unknown;
  price: unknown;
}

const lineKey = (line: PricedLine) => `${asNumber(line.quantity)}x${asNumber(line.price)}`;
const linesKey = (lines: PricedLine[]) => lines.map(lineKey).sort().join(",");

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
  const doubts = (await localDb.getUnsyncedOrders()).filter(
    (order) => order.in_doubt === 1 && order.table_id === tableId,
  );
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
