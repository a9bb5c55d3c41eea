// Which orders a table's bill shows: the server's, less what this till has taken money for.
import { isBatchOf, listOrEmpty, withoutOrders } from "../data/localBills";
import { asNumber, toTwoDecimals } from "../data/money";
import type { Bill, BillLine, BillOrderEntry, PaidNames } from "../types";

/**
 * The snapshot without the orders that a payment taken on this device has named: until the server
 * settles them (or after, when the snapshot was read before it did), they are paid here.
 */
export function withoutPaidOrders(
  snapshot: Bill,
  paid: PaidNames,
  installationId: string | null,
): Bill {
  const paidIds = new Set<unknown>(paid.orderIds);
  for (const order of listOrEmpty<BillOrderEntry>(snapshot.orders)) {
    for (const localId of paid.localIds) {
      if (isBatchOf(order, localId, installationId)) paidIds.add(order.id);
    }
  }
  const rest = withoutOrders(snapshot, paidIds);
  if (!rest) return snapshot;
  const stated = asNumber(snapshot.subtotal);
  const before = stated > 0 ? stated : rest.sumBefore;
  // Tax and discount shrink with the lines they were worked out on.
  const share = before > 0 ? rest.subtotal / before : 0;
  return {
    ...snapshot,
    orders: rest.orders,
    line_items: rest.lines,
    subtotal: rest.subtotal,
    tax_amount: toTwoDecimals(asNumber(snapshot.tax_amount) * share),
    discount_amount: toTwoDecimals(asNumber(snapshot.discount_amount) * share),
    grand_total: toTwoDecimals(asNumber(snapshot.grand_total) * share),
  };
}

/** The server orders a bill holds open: those it lists, and those its lines belong to. */
export function openOrderIds(bill: Bill | null | undefined): Set<number> {
  const ids = new Set<number>();
  for (const order of listOrEmpty<BillOrderEntry>(bill?.orders)) {
    if (typeof order?.id === "number") ids.add(order.id);
  }
  for (const line of listOrEmpty<BillLine>(bill?.line_items)) {
    if (typeof line?.order_id === "number") ids.add(line.order_id);
  }
  return ids;
}

/** The batches a bill holds that are still only in this till's outbox, by local id. */
export function localBatchIds(bill: Bill | null | undefined): Set<string> {
  const ids = new Set<string>();
  for (const order of listOrEmpty<BillOrderEntry>(bill?.orders)) {
    if (typeof order?.id === "string") ids.add(order.id);
  }
  for (const line of listOrEmpty<BillLine>(bill?.line_items)) {
    if (typeof line?.order_id === "string") ids.add(line.order_id);
  }
  return ids;
}
