// Loading a table's running bill: the server's, or offline its snapshot, with the unsent batches.
import { DamagedDatabaseError } from "../data/damage";
import { localDb } from "../data/localDb";
import { apiClient } from "../server/apiClient";
import type { Bill, BillTable } from "../types";
import { withoutPaidOrders } from "./billOrders";
import { settleDoubts } from "./doubts";
import { underTableLock } from "./tableLock";

/**
 * A server bill without what this till has already taken payment for: a queued payment's orders
 * stay open on the server until its replay, and a snapshot may predate the settling.
 */
async function withoutPaidHere(tableId: number, bill: Bill): Promise<Bill> {
  if (!bill || typeof bill !== "object") return bill;
  const paid = await localDb.getPaidNamesForTable(tableId);
  // A batch paid while it was local is on the server bill by the order it became.
  for (const id of (await localDb.getServerIdsOf([...paid.localIds])).values()) {
    paid.orderIds.add(id);
  }
  return withoutPaidOrders(bill, paid, await localDb.getInstallationId());
}

/** The server's bill merged with the table's unsynced batches; offline, the snapshot instead. */
export async function loadTableBill(tableId: number, tableName?: string | null): Promise<Bill> {
  let cached;
  try {
    cached = (await localDb.getTables()).find((t) => t.id === tableId);
  } catch (err) {
    // Without a readable kot.db the server's bill is all there is.
    if (!(err instanceof DamagedDatabaseError)) throw err;
    const reply = await apiClient.get<Bill>(`/billing/tables/${tableId}/bill`);
    return { ...reply.data, offline: false };
  }
  const ref: BillTable = {
    id: tableId,
    table_number: cached?.table_number ?? String(tableId),
    name: cached?.name ?? tableName,
  };
  try {
    // No post of this table is marked synced between the server's bill and the outbox's.
    return await underTableLock(tableId, async () => {
      const mark = localDb.billSnapshotMark(tableId);
      const reply = await apiClient.get<Bill>(`/billing/tables/${tableId}/bill`);
      const serverBill = reply.data;
      await localDb.saveBillSnapshot(tableId, serverBill, mark);
      await settleDoubts(tableId, serverBill);
      const local = await localDb.getLocalBillForTable(tableId, ref);
      const unpaid = await withoutPaidHere(tableId, serverBill);
      return { ...localDb.mergeRemoteBillWithLocal(unpaid, local, ref), offline: false };
    });
  } catch (err) {
    console.warn("Billing API unavailable, using saved server bill + local batches:", err);
  }
  const local = await localDb.getLocalBillForTable(tableId, ref);
  const snapshot = await localDb.getBillSnapshot(tableId);
  const bill = snapshot
    ? localDb.mergeRemoteBillWithLocal(await withoutPaidHere(tableId, snapshot), local, ref)
    : local;
  return { ...bill, offline: true };
}
