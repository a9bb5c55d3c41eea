// The running bill of the order-taking screen and the events that reload it.
import { useCallback, useEffect, useRef, useState } from "react";
import { loadOrderBill } from "../../bills/billLoader";
import { loadTableBill } from "../../money";
import type { Bill, BillingMode } from "../../types";

export const OFFLINE_RELOAD_MS = 12000;

export interface RunningBillInput {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
  serverOrderId: number | null;
}

export interface RunningBill {
  bill: Bill | null;
  billOffline: boolean;
  setBillOffline: (offline: boolean) => void;
  reloadBill: () => Promise<void>;
}

export function runningTotalOf(bill: Bill | null): number {
  const total = Number(bill?.grand_total ?? 0);
  return Number.isFinite(total) ? total : 0;
}

export function useRunningBill({
  mode,
  tableId,
  tableName,
  serverOrderId,
}: RunningBillInput): RunningBill {
  const [bill, setBill] = useState<Bill | null>(null);
  const [billOffline, setBillOffline] = useState(false);
  // An order's bill has no local fallback: one that could not be read is tried again.
  const [orderBillFailed, setOrderBillFailed] = useState(false);
  // Dropped results of loads that finish after the screen has closed.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reloadBill = useCallback(async () => {
    if (mode === "table" && tableId !== undefined && tableId !== null) {
      const loaded = await loadTableBill(tableId, tableName);
      if (!mounted.current) return;
      setBill(loaded);
      setBillOffline(loaded.offline === true);
    } else if (serverOrderId !== null) {
      try {
        const loaded = await loadOrderBill(serverOrderId);
        if (!mounted.current) return;
        setBill(loaded);
        setBillOffline(false);
        setOrderBillFailed(false);
      } catch (err) {
        console.error("Failed to load order bill:", err);
        if (mounted.current) {
          setBill(null);
          setOrderBillFailed(true);
        }
      }
    } else {
      setBill(null);
      setBillOffline(false);
    }
  }, [mode, tableId, tableName, serverOrderId]);

  // A table reload only fails on a local database error; the shown bill then stays.
  const reloadQuietly = useCallback(() => {
    reloadBill().catch((err) => console.error("Failed to load bill:", err));
  }, [reloadBill]);

  // Loads on opening and whenever the inputs change; the loaders are the outside system here.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    reloadQuietly();
  }, [reloadQuietly]);

  useEffect(() => {
    const onOnline = () => {
      if (navigator.onLine) reloadQuietly();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible" && navigator.onLine) reloadQuietly();
    };
    window.addEventListener("online", onOnline);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("online", onOnline);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [reloadQuietly]);

  useEffect(() => {
    if (!billOffline && !orderBillFailed) return;
    const timer = window.setInterval(() => {
      if (navigator.onLine) reloadQuietly();
    }, OFFLINE_RELOAD_MS);
    return () => window.clearInterval(timer);
  }, [billOffline, orderBillFailed, reloadQuietly]);

  return { bill, billOffline, setBillOffline, reloadBill };
}
