// Removing a confirmed line from a bill: from the outbox while its batch is unsent, else on the server.
import { localDb } from "../data/localDb";
import { apiClient } from "../server/apiClient";
import type { BillLine } from "../types";

/** A line whose `order_id` is the batch's local id is still only in the outbox. */
export function isLocalLine(line: BillLine): boolean {
  return typeof line.order_id === "string";
}

/** Deletes one confirmed line, locally or on the server; rejects when that fails. */
export async function deleteBillLine(line: BillLine): Promise<void> {
  if (isLocalLine(line)) {
    await localDb.deleteOrderItemRow(line.order_item_id);
  } else {
    await apiClient.delete(`/billing/orders/${line.order_id}/items/${line.order_item_id}`);
  }
}
