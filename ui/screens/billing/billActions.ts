// Actions on the running bill: printing it (with the local preview as fallback) and removing a line.
import { printThermal } from "../../bills/print";
import { buildBillPreviewText } from "../../bills/printedTexts";
import { localDb } from "../../data/localDb";
import { apiClient } from "../../server/apiClient";
import type { Bill, BillLine } from "../../types";

export const PRINT_FAILED_TEXT = "Failed to print bill";
export const REMOVE_FAILED_TEXT = "Failed to remove item";

export interface PrintBillInput {
  bill: Bill | null;
  billOffline: boolean;
  serverOrderId: number | null;
  tableId?: number;
}

/** A line whose `order_id` is the batch's local id is still only in the outbox. */
export function isLocalLine(line: BillLine): boolean {
  return typeof line.order_id === "string";
}

async function printServerText(path: string): Promise<void> {
  const reply = await apiClient.get(path);
  if (reply.data === "") return;
  await printThermal(reply.data as string);
}

/** Prints the running bill; false when nothing could be printed and the cashier must be told. */
export async function printBill({
  bill,
  billOffline,
  serverOrderId,
  tableId,
}: PrintBillInput): Promise<boolean> {
  try {
    if (billOffline && bill) {
      await printThermal(buildBillPreviewText(bill));
      return true;
    }
    if (serverOrderId !== null) {
      await printServerText(`/billing/orders/${serverOrderId}/print-thermal`);
      return true;
    }
    if (tableId !== undefined && tableId !== null) {
      await printServerText(`/billing/tables/${tableId}/print-thermal`);
      return true;
    }
    return true;
  } catch {
    if (!bill || (bill.line_items?.length ?? 0) === 0) return false;
    try {
      await printThermal(buildBillPreviewText(bill));
      return true;
    } catch {
      return false;
    }
  }
}

/** Deletes one confirmed line, locally or on the server; rejects when that fails. */
export async function deleteBillLine(line: BillLine): Promise<void> {
  if (isLocalLine(line)) {
    await localDb.deleteOrderItemRow(line.order_item_id);
  } else {
    await apiClient.delete(`/billing/orders/${line.order_id}/items/${line.order_item_id}`);
  }
}
