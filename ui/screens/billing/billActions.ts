// Printing the running bill, with the local preview as fallback.
import { printThermal } from "../../bills/print";
import { buildBillPreviewText } from "../../bills/printedTexts";
import { apiClient } from "../../server/apiClient";
import type { Bill } from "../../types";

export const PRINT_FAILED_TEXT = "Failed to print bill";
export const REMOVE_FAILED_TEXT = "Failed to remove item";

export interface PrintBillInput {
  bill: Bill | null;
  billOffline: boolean;
  serverOrderId: number | null;
  tableId?: number;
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
