// Synchronisation with the billing server: menu and tables pull and bill snapshots, then the push.
import { useCallback, useState } from "react";
import { localDb } from "../data/localDb";
import { asNumber } from "../data/money";
import { pushPendingOrders } from "../money/push";
import { tryProcessPendingPayments } from "../money/replay";
import type {
  Bill,
  CategoriesResponse,
  Category,
  DiningTable,
  ItemsResponse,
  MenuItem,
  TablesResponse,
} from "../types";
import { apiClient, UnreadableBody } from "./apiClient";
import { cacheItemImages } from "./thumbnailCache";

export { pushPendingOrders, tryProcessPendingPayments };

export interface SyncHookValue {
  syncData(): Promise<void>;
  syncMenu(): Promise<void>;
  syncing: boolean;
  error: string | null;
  pushPendingOrders(): Promise<void>;
  tryProcessPendingPayments(): Promise<void>;
}

const PULL_FAILED = "Could not refresh menu from server";

/**
 * The list a pull reply carries; a missing list counts as empty. A reply that is not a JSON
 * object (a captive portal's page), or a list that is not an array, fails the pull, so the
 * cache is replaced only by a list the server really sent.
 */
function pulledList<T>(data: unknown, field: string): T[] {
  if (
    data instanceof UnreadableBody ||
    typeof data !== "object" ||
    data === null ||
    Array.isArray(data)
  ) {
    throw new Error(`The ${field} reply is not a JSON object`);
  }
  const value = (data as Record<string, unknown>)[field];
  if (value === undefined) return [];
  if (!Array.isArray(value)) throw new Error(`The ${field} list in the reply is not a list`);
  return value as T[];
}

/**
 * Fetches the bill of every busy table at once and stores each as that table's snapshot. Given
 * `billSnapshotWrites` from before the list was read, the snapshots of the tables it reports free
 * are dropped.
 */
export async function prefetchBillSnapshots(
  tables: DiningTable[] | null | undefined,
  writesBeforeList?: number,
): Promise<void> {
  if (!Array.isArray(tables) || tables.length === 0) return;
  const busy = tables.filter((t) => t?.has_orders === true || asNumber(t?.running_total) > 0);
  const busyIds = busy.map((table) => asNumber(table.id)).filter((id) => id !== 0);
  if (writesBeforeList !== undefined) {
    try {
      await localDb.keepBillSnapshotsOf(busyIds, writesBeforeList);
    } catch (err) {
      console.warn("[Bill snapshot] could not drop the snapshots of free tables", err);
    }
  }
  await Promise.all(
    busyIds.map(async (id) => {
      try {
        const mark = localDb.billSnapshotMark(id);
        const reply = await apiClient.get<Bill>(`/billing/tables/${id}/bill`);
        await localDb.saveBillSnapshot(id, reply.data, mark);
      } catch (err) {
        console.warn("[Bill snapshot] prefetch failed for table " + id, err);
      }
    }),
  );
}

async function pullOnce(): Promise<string | null> {
  try {
    const writesBeforeList = localDb.billSnapshotWrites();
    const [categories, items, tables] = await Promise.all([
      apiClient.get<CategoriesResponse>("/billing/categories"),
      apiClient.get<ItemsResponse>("/billing/items"),
      apiClient.get<TablesResponse>("/billing/tables"),
    ]);
    const categoryList = pulledList<Category>(categories.data, "categories");
    const itemList = pulledList<MenuItem>(items.data, "items");
    const tableList = pulledList<DiningTable>(tables.data, "tables");
    await localDb.syncCategories(categoryList);
    await localDb.syncItems(itemList);
    await localDb.syncTables(tableList);
    await prefetchBillSnapshots(tableList, writesBeforeList);
    void cacheItemImages(itemList);
    return null;
  } catch (err) {
    console.warn("Menu/table pull failed (offline or server error):", err);
    const message = (err as { message?: unknown } | null)?.message;
    return typeof message === "string" && message !== "" ? message : PULL_FAILED;
  }
}

// One pull at a time across the page; a later caller joins the running one.
let runningPull: Promise<string | null> | null = null;

/** The pull under way, if any: it settles once it has stored what it got. */
export function runningMenuPull(): Promise<unknown> | null {
  return runningPull;
}

/** The menu and tables pull; resolves with its failure text, or null. Never rejects. */
export function pullMenuAndTables(): Promise<string | null> {
  runningPull ??= pullOnce().finally(() => {
    runningPull = null;
  });
  return runningPull;
}

/** One full run: pull, then push; resolves with the pull's failure text, or null. Never rejects. */
export async function syncData(): Promise<string | null> {
  const error = await pullMenuAndTables();
  await pushPendingOrders();
  return error;
}

/** Each caller gets its own `syncing` and `error`; the runs themselves are shared page-wide. */
export function useSync(): SyncHookValue {
  const [syncing, setSyncing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async () => {
    setSyncing(true);
    setError(null);
    try {
      setError(await pullMenuAndTables());
      await pushPendingOrders();
    } finally {
      setSyncing(false);
    }
  }, []);
  return {
    syncData: run,
    syncMenu: run,
    syncing,
    error,
    pushPendingOrders,
    tryProcessPendingPayments,
  };
}
