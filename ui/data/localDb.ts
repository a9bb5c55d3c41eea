// The local SQLite database of the page: one shared service object over the SQL bridge.
import { isDesktopShell } from "../bridge";
import { currentHandle, getDB, init } from "./connection";
import { getInstallationId } from "./installation";
import * as localBills from "./localBills";
import * as menuCache from "./menuCache";
import * as outbox from "./outbox";
import * as settingsTable from "./settingsTable";
import type { SqlHandle } from "./sqlBridge";

export { isDesktopShell };
export type { SqlHandle };

export const localDb = {
  /** The open handle, or null until the first successful load of this page load. */
  get db(): SqlHandle | null {
    return currentHandle();
  },
  getDB,
  init,
  getInstallationId,
  syncCategories: menuCache.syncCategories,
  syncItems: menuCache.syncItems,
  updateLocalImagePath: menuCache.updateLocalImagePath,
  getLocalImagePaths: menuCache.getLocalImagePaths,
  updateLocalImagePaths: menuCache.updateLocalImagePaths,
  syncTables: menuCache.syncTables,
  getCategories: menuCache.getCategories,
  getItems: menuCache.getItems,
  getTables: menuCache.getTables,
  saveOrder: outbox.saveOrder,
  getUnsyncedOrders: outbox.getUnsyncedOrders,
  markSynced: outbox.markSynced,
  markAwaitingPayment: outbox.markAwaitingPayment,
  getOrderAwaitingPayment: outbox.getOrderAwaitingPayment,
  markOrderPaid: outbox.markOrderPaid,
  markInDoubt: outbox.markInDoubt,
  clearDoubt: outbox.clearDoubt,
  getClaimedServerIds: outbox.getClaimedServerIds,
  withdrawOrder: outbox.withdrawOrder,
  getWithdrawnOrders: outbox.getWithdrawnOrders,
  forgetWithdrawnOrder: outbox.forgetWithdrawnOrder,
  markOrdersPaidOfflineForTable: outbox.markOrdersPaidOfflineForTable,
  deleteOrderItemRow: outbox.deleteOrderItemRow,
  getPendingTotalsByTable: outbox.getPendingTotalsByTable,
  countUnsyncedOrdersForTable: outbox.countUnsyncedOrdersForTable,
  savePendingPayment: outbox.savePendingPayment,
  getUnsyncedPendingPayments: outbox.getUnsyncedPendingPayments,
  markPendingPaymentSynced: outbox.markPendingPaymentSynced,
  markPendingPaymentRefused: outbox.markPendingPaymentRefused,
  markPendingPaymentSent: outbox.markPendingPaymentSent,
  getUnseenRefusals: outbox.getUnseenRefusals,
  markRefusalSeen: outbox.markRefusalSeen,
  getServerIdsOf: outbox.getServerIdsOf,
  getPaidNamesForTable: outbox.getPaidNamesForTable,
  saveBillSnapshot: localBills.saveBillSnapshot,
  getBillSnapshot: localBills.getBillSnapshot,
  getSnapshotGrandTotalsByTable: localBills.getSnapshotGrandTotalsByTable,
  clearBillSnapshot: localBills.clearBillSnapshot,
  billSnapshotMark: localBills.billSnapshotMark,
  keepBillSnapshotsOf: localBills.keepBillSnapshotsOf,
  billSnapshotWrites: localBills.billSnapshotWrites,
  getLocalBillForTable: localBills.getLocalBillForTable,
  mergeRemoteBillWithLocal: localBills.mergeRemoteBillWithLocal,
  getLocalSummaryStats: localBills.getLocalSummaryStats,
  getSettings: settingsTable.getSettings,
  saveSetting: settingsTable.saveSetting,
  removeSetting: settingsTable.removeSetting,
};
