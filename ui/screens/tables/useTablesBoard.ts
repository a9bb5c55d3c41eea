// The tables board's state and loads, held by the dashboard frame so it survives tab switches.
import { useCallback, useEffect, useState } from "react";
import { billSubtotal } from "../../bills/billMath";
import { DamagedDatabaseError } from "../../data/damage";
import { localDb } from "../../data/localDb";
import { loadTableBill } from "../../money";
import { apiClient } from "../../server/apiClient";
import { prefetchBillSnapshots } from "../../server/sync";
import type { Bill, DiningTable, TablesResponse } from "../../types";
import {
  buildLocalEntries,
  buildServerEntries,
  DATABASE_ERROR_TEXT,
  inShownOrder,
  keepUnchanged,
  tablesFailureText,
  type BoardTable,
} from "./tableList";

export const RELOAD_INTERVAL_MS = 30000;

export interface TablesBoardState {
  tables: readonly BoardTable[];
  search: string;
  setSearch(search: string): void;
  firstLoad: boolean;
  refreshing: boolean;
  error: string | null;
  loadingBillId: number | null;
  loadTables(): Promise<void>;
  /**
   * The refresh and "Sync" buttons: sets the refreshing flag and runs a synchronisation, whose
   * outcome the next load shows; settles when the synchronisation ends.
   */
  requestSync(): Promise<void>;
  /** A successful payment: reload with the refresh button spinning until the load ends. */
  reloadAfterPayment(): Promise<void>;
  openFinalBill(table: BoardTable): Promise<void>;
}

function serverTableList(data: TablesResponse | undefined): DiningTable[] {
  return Array.isArray(data?.tables) ? data.tables : [];
}

export function useTablesBoard(
  syncData: () => Promise<unknown>,
  onBillLoaded: (bill: Bill) => void,
): TablesBoardState {
  const [tables, setTables] = useState<readonly BoardTable[]>([]);
  const [search, setSearch] = useState("");
  const [firstLoad, setFirstLoad] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loadingBillId, setLoadingBillId] = useState<number | null>(null);

  const loadTables = useCallback(async () => {
    setError(null);
    try {
      let pending: Map<number | null, number> = new Map();
      let cached: DiningTable[] = [];
      let localUsable = true;
      try {
        pending = await localDb.getPendingTotalsByTable();
        const snapshots = await localDb.getSnapshotGrandTotalsByTable();
        cached = await localDb.getTables();
        if (cached.length > 0) {
          const local = buildLocalEntries(cached, snapshots, pending);
          setTables((shown) => keepUnchanged(inShownOrder(local, shown), shown));
          setFirstLoad(false);
        }
      } catch (err) {
        console.error("Failed to fetch tables from SQLite:", err);
        // A damaged file has its own notice; the server's list can still be shown.
        if (!(err instanceof DamagedDatabaseError)) {
          setError(DATABASE_ERROR_TEXT);
          return;
        }
        localUsable = false;
      }
      try {
        const writesBeforeList = localDb.billSnapshotWrites();
        const reply = await apiClient.get<TablesResponse>("/billing/tables");
        const serverTables = serverTableList(reply.data);
        if (serverTables.length > 0) {
          if (localUsable) {
            await localDb.syncTables(serverTables);
            await prefetchBillSnapshots(serverTables, writesBeforeList);
          }
          const entries = buildServerEntries(serverTables, pending);
          setTables((shown) => keepUnchanged(entries, shown));
        }
      } catch (err) {
        console.warn("API unavailable, using SQLite data:", err);
        if (cached.length === 0) setError(tablesFailureText(err));
      }
    } finally {
      setFirstLoad(false);
      setRefreshing(false);
    }
  }, []);

  useEffect(() => {
    const onOnline = () => {
      setError(null);
      void loadTables();
    };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, [loadTables]);

  const requestSync = useCallback(() => {
    setRefreshing(true);
    return syncData().then(
      () => {},
      () => {},
    );
  }, [syncData]);

  const reloadAfterPayment = useCallback(async () => {
    setRefreshing(true);
    await loadTables();
  }, [loadTables]);

  const openFinalBill = useCallback(
    async (table: BoardTable) => {
      setLoadingBillId(table.id);
      try {
        const bill = await loadTableBill(table.id, table.name);
        if (!bill.line_items?.length || billSubtotal(bill) <= 0) {
          window.alert("No active order for this table.");
          return;
        }
        onBillLoaded(bill);
      } catch (err) {
        console.error("Could not load bill for table", table.id, err);
        window.alert("Could not load bill for this table.");
      } finally {
        setLoadingBillId(null);
      }
    },
    [onBillLoaded],
  );

  return {
    tables,
    search,
    setSearch,
    firstLoad,
    refreshing,
    error,
    loadingBillId,
    loadTables,
    requestSync,
    reloadAfterPayment,
    openFinalBill,
  };
}
