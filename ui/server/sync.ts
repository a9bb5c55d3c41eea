// Synchronisation with the billing server: menu and tables pull, bill snapshots, outbox push.
import { useCallback, useState } from "react";
import { localDb } from "../data/localDb";
import { asNumber } from "../data/money";
import type {
  Bill,
  CategoriesResponse,
  Category,
  DiningTable,
  ItemsResponse,
  LocalOrder,
  LocalOrderLine,
  MenuItem,
  OrderBatchItem,
  OrderBatchRequest,
  OrderBatchResponse,
  PendingPayment,
  ProcessBillRequest,
  TablesResponse,
} from "../types";
import { apiClient, UnreadableBody } from "./apiClient";
import { withFollowingRun } from "./followingRun";
import { isInFlight } from "./inFlight";
import { cacheItemImages } from "./thumbnailCache";
import { withdrawAbandonedOrders } from "./withdrawnOrders";

export { markInFlight, clearInFlight, isInFlight } from "./inFlight";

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

function pushBody(
  order: LocalOrder & { items: LocalOrderLine[] },
  installationId: string | null,
): OrderBatchRequest {
  const body: OrderBatchRequest = {
    table_id: order.table_id ?? null,
    order_type: order.order_type || "dine_in",
    items: order.items.map((line) => {
      const entry: OrderBatchItem = { item_id: line.item_id, quantity: line.quantity };
      if (line.variant_id) entry.variant_id = line.variant_id;
      if (line.note) entry.special_instructions = line.note;
      return entry;
    }),
    // The server answers a local_id it already has with the order it made for it.
    local_id: order.local_id,
  };
  if (installationId) body.installation_id = installationId;
  return body;
}

function replayBody(payment: PendingPayment, installationId: string | null): ProcessBillRequest {
  const body: ProcessBillRequest = {
    payment_method: payment.payment_method,
    amount_paid: payment.amount_paid,
    notes: payment.notes || "Corvane offline sync",
  };
  if (payment.customer_name) body.customer_name = payment.customer_name;
  if (payment.customer_phone) body.customer_phone = payment.customer_phone;
  if (asNumber(payment.discount_amount) > 0) {
    body.discount_type = payment.discount_type || "fixed";
    body.discount_amount = payment.discount_amount as number;
  }
  // Exactly the bill the cashier took money for, once; payments queued before payments named
  // their orders still carry the amount, which the server checks.
  if (payment.order_ids !== null) body.order_ids = payment.order_ids;
  if (payment.local_ids !== null) body.local_ids = payment.local_ids;
  if (installationId && payment.local_ids?.length) body.installation_id = installationId;
  body.amount_due = payment.grand_total;
  if (payment.idempotency_key) body.idempotency_key = payment.idempotency_key;
  return body;
}

async function replayOnce(): Promise<void> {
  const payments = await localDb.getUnsyncedPendingPayments();
  for (const payment of payments) {
    // A table's payment waits until every batch of that table has reached the server.
    if ((await localDb.countUnsyncedOrdersForTable(payment.table_id)) > 0) continue;
    // Only the server's acceptance takes a payment off the queue: a refusal keeps it for the
    // next replay, and an empty bill is no proof that this payment was applied.
    try {
      await apiClient.post(
        `/billing/tables/${payment.table_id}/process-bill`,
        replayBody(payment, await localDb.getInstallationId()),
      );
      await localDb.markPendingPaymentSynced(payment.id);
    } catch (err) {
      console.error("Pending payment " + payment.id + " could not be applied yet:", err);
      continue;
    }
    // A snapshot read before this payment was settled still lists what it paid.
    await localDb.clearBillSnapshot(payment.table_id).catch((err: unknown) => {
      console.warn("[Bill snapshot] could not drop the paid table's snapshot", err);
    });
  }
}

/** The payment replay alone; a failure to read the queue reaches the caller. */
export const tryProcessPendingPayments = withFollowingRun(replayOnce);

async function pushOnce(): Promise<void> {
  try {
    await withdrawAbandonedOrders();
    const orders = await localDb.getUnsyncedOrders();
    const installationId = orders.length > 0 ? await localDb.getInstallationId() : null;
    for (const order of orders) {
      if (isInFlight(order.local_id)) continue;
      try {
        const reply = await apiClient.post<OrderBatchResponse>(
          "/billing/orders",
          pushBody(order, installationId),
        );
        const serverId = reply.data?.order?.id;
        if (reply.data?.success === true && serverId != null) {
          await localDb.markSynced(order.local_id, serverId);
        }
      } catch (err) {
        console.error("Failed to push order " + order.local_id + ":", err);
      }
    }
    await tryProcessPendingPayments();
  } catch (err) {
    console.error("Failed to get pending orders:", err);
  }
}

/**
 * The outbox push followed by the payment replay; never rejects. Every batch in the outbox at
 * the call has been posted, or has failed, when it resolves: a payment relies on that.
 */
export const pushPendingOrders = withFollowingRun(pushOnce);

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
