// Loading the running bill of a takeaway or delivery order (a table's is the money path's).
import { apiClient } from "../server/apiClient";
import type { Bill } from "../types";

/** A takeaway or delivery order's bill; there is no offline fallback. */
export async function loadOrderBill(orderId: number): Promise<Bill> {
  const reply = await apiClient.get<Bill>(`/billing/orders/${orderId}/bill`);
  const bill: Bill = reply.data !== null && typeof reply.data === "object" ? reply.data : {};
  const orderType =
    bill.order_type != null
      ? bill.order_type
      : bill.order?.order_type != null
        ? bill.order.order_type
        : "takeaway";
  return {
    ...bill,
    order_type: orderType,
    table:
      bill.table != null
        ? bill.table
        : { id: 0, table_number: "—", name: orderType === "delivery" ? "Delivery" : "Takeaway" },
    order: bill.order,
  };
}
