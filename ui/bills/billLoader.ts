// Loading the running bill of a table or of a takeaway/delivery order.
import type { Bill } from "../types";

export async function loadTableBill(_tableId: number, _tableName?: string | null): Promise<Bill> {
  throw new Error("not implemented");
}

export async function loadOrderBill(_orderId: number): Promise<Bill> {
  throw new Error("not implemented");
}
