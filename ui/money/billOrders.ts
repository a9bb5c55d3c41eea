// Which orders a table's bill shows: the server's, less what this till has taken money for.
import { isBatchOf, listOrEmpty, withoutOrders } from "../data/localBills";
import { asNumber, toTwoDecimals } from "../data/money";
import type { Bill, BillOrderEntry, PaidNames } from "../types";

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
