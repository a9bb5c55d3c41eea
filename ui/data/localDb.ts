// The local SQLite database of the page: schema, menu and tables cache, outbox, snapshots.
import type {
  Bill,
  BillTable,
  CachedMenuItem,
  Category,
  DiningTable,
  LocalOrder,
  LocalOrderLine,
  LocalSummaryStats,
  MenuItem,
  NewLocalOrder,
  NewLocalOrderLine,
  NewPendingPayment,
  PendingPayment,
} from "../types";
import { isDesktopShell } from "../bridge";

export { isDesktopShell };

export interface DbHandle {
  readonly path: string;
}

const notYet = (): never => {
  throw new Error("not implemented");
};

export const localDb = {
  db: null as DbHandle | null,
  async getDB(): Promise<DbHandle | null> {
    return notYet();
  },
  async init(): Promise<void> {
    return notYet();
  },
  async syncCategories(_categories: Category[]): Promise<void> {
    return notYet();
  },
  async syncItems(_items: MenuItem[]): Promise<void> {
    return notYet();
  },
  async updateLocalImagePath(_itemId: number, _path: string): Promise<void> {
    return notYet();
  },
  async syncTables(_tables: DiningTable[]): Promise<void> {
    return notYet();
  },
  async getCategories(): Promise<Category[]> {
    return notYet();
  },
  async getItems(_categoryId?: number | string | null): Promise<CachedMenuItem[]> {
    return notYet();
  },
  async getTables(): Promise<DiningTable[]> {
    return notYet();
  },
  async saveOrder(_order: NewLocalOrder, _lines: NewLocalOrderLine[]): Promise<void> {
    return notYet();
  },
  async getUnsyncedOrders(): Promise<(LocalOrder & { items: LocalOrderLine[] })[]> {
    return notYet();
  },
  async markSynced(_localId: string, _serverId: number): Promise<void> {
    return notYet();
  },
  async markOrdersPaidOfflineForTable(_tableId: number): Promise<void> {
    return notYet();
  },
  async deleteOrderItemRow(_lineId: number): Promise<void> {
    return notYet();
  },
  async getPendingTotalsByTable(): Promise<Map<number | null, number>> {
    return notYet();
  },
  async countUnsyncedOrdersForTable(_tableId: number): Promise<number> {
    return notYet();
  },
  async savePendingPayment(_payment: NewPendingPayment): Promise<void> {
    return notYet();
  },
  async getUnsyncedPendingPayments(): Promise<PendingPayment[]> {
    return notYet();
  },
  async markPendingPaymentSynced(_id: number): Promise<void> {
    return notYet();
  },
  async saveBillSnapshot(_tableId: number, _bill: Bill): Promise<void> {
    return notYet();
  },
  async getBillSnapshot(_tableId: number): Promise<Bill | null> {
    return notYet();
  },
  async getSnapshotGrandTotalsByTable(): Promise<Map<number, number>> {
    return notYet();
  },
  async clearBillSnapshot(_tableId: number): Promise<void> {
    return notYet();
  },
  async getLocalBillForTable(_tableId: number, _ref: BillTable): Promise<Bill> {
    return notYet();
  },
  mergeRemoteBillWithLocal(
    _remote: Bill | null | undefined,
    _local: Bill | null | undefined,
    _ref: BillTable,
  ): Bill {
    return notYet();
  },
  async getLocalSummaryStats(): Promise<LocalSummaryStats> {
    return notYet();
  },
};
