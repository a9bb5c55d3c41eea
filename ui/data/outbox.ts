// The order outbox and the queue of payments taken offline.
import type {
  LocalOrder,
  LocalOrderLine,
  NewLocalOrder,
  NewLocalOrderLine,
  NewPendingPayment,
  OrderBatchRequest,
  PaidNames,
  PendingPayment,
  RefusedPayment,
  WithdrawnOrder,
} from "../types";
import { getDB } from "./connection";
import { asNumber, usableAmount } from "./money";
import type { SqlStatement } from "./sqlBridge";

const PAYMENT_WAITING = "(status IS NULL OR status = '' OR status = 'pending')";

export const OPEN_STATUS =
  "(status IS NULL OR status = '' OR status NOT IN ('paid_offline', 'closed_offline'))";

/** The batch row and its lines in one transaction, so no reader sees a batch without all its lines. */
export async function saveOrder(order: NewLocalOrder, lines: NewLocalOrderLine[]): Promise<void> {
  const db = await getDB();
  if (!db) return;
  if (usableAmount(order.total_amount) === null) {
    throw new Error(`The batch's total ${String(order.total_amount)} is not an amount`);
  }
  const statements: SqlStatement[] = [
    {
      query:
        "INSERT INTO orders (local_id, table_id, total_amount, status, synced, order_type) VALUES (?, ?, ?, ?, ?, ?)",
      values: [
        order.local_id,
        order.table_id ?? null,
        order.total_amount,
        "pending",
        0,
        order.order_type || "dine_in",
      ],
    },
  ];
  for (const line of lines) {
    statements.push({
      query:
        "INSERT INTO order_items (order_local_id, item_id, variant_id, quantity, price, note) VALUES (?, ?, ?, ?, ?, ?)",
      values: [order.local_id, line.item_id, line.variant_id, line.quantity, line.price, line.note],
    });
  }
  await db.batch(statements);
}

/**
 * Takes an unsynced batch and its lines out of the outbox and keeps the request that was posted
 * for it, in one step, so that whatever the server made of the post can be withdrawn there; a
 * synced batch stays.
 */
export async function withdrawOrder(
  localId: string,
  request: OrderBatchRequest | null,
): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const unsynced = "(SELECT synced FROM orders WHERE local_id = ?) = 0";
  const keep: SqlStatement[] = request
    ? [
        {
          query: `INSERT OR REPLACE INTO withdrawn_orders (local_id, body) SELECT ?, ? WHERE ${unsynced}`,
          values: [localId, JSON.stringify(request), localId],
        },
      ]
    : [];
  await db.batch([
    ...keep,
    {
      query: `DELETE FROM order_items WHERE order_local_id = ? AND ${unsynced}`,
      values: [localId, localId],
    },
    { query: "DELETE FROM orders WHERE local_id = ? AND synced = 0", values: [localId] },
  ]);
}

/** Withdrawn batches still to be withdrawn on the server; one back in the outbox is not. */
export async function getWithdrawnOrders(): Promise<WithdrawnOrder[]> {
  const db = await getDB();
  if (!db) return [];
  const rows = await db.select<{ local_id: string; body: unknown }>(
    "SELECT local_id, body FROM withdrawn_orders WHERE local_id NOT IN (SELECT local_id FROM orders) ORDER BY created_at",
  );
  const withdrawn: WithdrawnOrder[] = [];
  for (const row of rows) {
    try {
      withdrawn.push({ local_id: row.local_id, request: JSON.parse(String(row.body)) });
    } catch {
      console.error("Withdrawn order " + row.local_id + " has an unreadable request");
    }
  }
  return withdrawn;
}

export async function forgetWithdrawnOrder(localId: string): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("DELETE FROM withdrawn_orders WHERE local_id = ?", [localId]);
}

export async function getUnsyncedOrders(): Promise<(LocalOrder & { items: LocalOrderLine[] })[]> {
  const db = await getDB();
  if (!db) return [];
  const orders = await db.select<LocalOrder>("SELECT * FROM orders WHERE synced = 0");
  const result: (LocalOrder & { items: LocalOrderLine[] })[] = [];
  for (const order of orders) {
    const items = await db.select<LocalOrderLine>(
      "SELECT * FROM order_items WHERE order_local_id = ?",
      [order.local_id],
    );
    result.push({ ...order, items });
  }
  return result;
}

async function setInDoubt(localId: string, since: number | null): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "UPDATE orders SET in_doubt = ?, doubt_since = ? WHERE local_id = ? AND synced = 0",
    [since === null ? 0 : 1, since, localId],
  );
}

export const markInDoubt = (localId: string) => setInDoubt(localId, Date.now());
export const clearDoubt = (localId: string) => setInDoubt(localId, null);

/** The server orders this till's batches of the table became. */
export async function getClaimedServerIds(tableId: number): Promise<number[]> {
  const db = await getDB();
  if (!db) return [];
  const rows = await db.select<{ server_id: unknown }>(
    "SELECT server_id FROM orders WHERE table_id = ? AND server_id IS NOT NULL",
    [tableId],
  );
  return rows.map((row) => row.server_id).filter((id): id is number => typeof id === "number");
}

export async function markSynced(localId: string, serverId: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("UPDATE orders SET synced = 1, server_id = ? WHERE local_id = ?", [
    serverId,
    localId,
  ]);
}

/**
 * A takeaway or delivery order the server took: synced, and waiting for its payment on the locked
 * screen, which a restart opens again while it waits.
 */
export async function markAwaitingPayment(localId: string, serverId: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "UPDATE orders SET synced = 1, server_id = ?, status = 'awaiting_payment' WHERE local_id = ?",
    [serverId, localId],
  );
}

/** The newest order still waiting for its payment, or null. */
export async function getOrderAwaitingPayment(): Promise<LocalOrder | null> {
  const db = await getDB();
  if (!db) return null;
  const [row] = await db.select<LocalOrder>(
    "SELECT * FROM orders WHERE status = 'awaiting_payment' AND server_id IS NOT NULL ORDER BY rowid DESC LIMIT 1",
  );
  return row ?? null;
}

/** The order of that server id waits no more: paid here, or closed on the server. */
export async function markOrderPaid(serverId: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "UPDATE orders SET status = 'paid' WHERE server_id = ? AND status = 'awaiting_payment'",
    [serverId],
  );
}

/** Marks the table's open unsynced batches among `localIds`: those the payment was taken for. */
export async function markOrdersPaidOfflineForTable(
  tableId: number,
  localIds: string[],
): Promise<void> {
  const db = await getDB();
  if (!db || localIds.length === 0) return;
  await db.execute(
    `UPDATE orders SET status = 'paid_offline' WHERE table_id = ? AND synced = 0 AND (status IS NULL OR status = '' OR status = 'pending') AND local_id IN (${localIds.map(() => "?").join(", ")})`,
    [tableId, ...localIds],
  );
}

/** Removes one line, recomputes its batch's total and drops a batch left without lines, all at once. */
export async function deleteOrderItemRow(lineId: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const found = await db.select<LocalOrderLine>("SELECT * FROM order_items WHERE id = ?", [lineId]);
  if (found.length === 0) return;
  const batchId = found[0].order_local_id;
  await db.batch([
    { query: "DELETE FROM order_items WHERE id = ?", values: [lineId] },
    {
      query:
        "UPDATE orders SET total_amount = (SELECT COALESCE(SUM(quantity * price), 0) FROM order_items WHERE order_local_id = ?) WHERE local_id = ?",
      values: [batchId, batchId],
    },
    {
      query:
        "DELETE FROM orders WHERE local_id = ? AND (SELECT COUNT(*) FROM order_items WHERE order_local_id = ?) = 0",
      values: [batchId, batchId],
    },
  ]);
}

export async function getPendingTotalsByTable(): Promise<Map<number | null, number>> {
  const totals = new Map<number | null, number>();
  const db = await getDB();
  if (!db) return totals;
  const rows = await db.select<{ table_id: number | null; t: unknown }>(
    `SELECT table_id, COALESCE(SUM(total_amount), 0) as t FROM orders WHERE synced = 0 AND ${OPEN_STATUS} GROUP BY table_id`,
  );
  for (const row of rows) totals.set(row.table_id, asNumber(row.t));
  return totals;
}

export async function countUnsyncedOrdersForTable(tableId: number): Promise<number> {
  const db = await getDB();
  if (!db) return 0;
  const rows = await db.select<{ c: unknown }>(
    "SELECT COUNT(*) as c FROM orders WHERE table_id = ? AND synced = 0",
    [tableId],
  );
  return asNumber(rows[0]?.c);
}

export async function savePendingPayment(payment: NewPendingPayment): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "INSERT INTO pending_payments (table_id, payment_method, amount_paid, grand_total, notes, synced, customer_name, customer_phone, discount_amount, discount_type, order_type, idempotency_key, order_ids, local_ids) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
    [
      payment.table_id,
      payment.payment_method,
      payment.amount_paid,
      payment.grand_total,
      payment.notes,
      payment.customer_name,
      payment.customer_phone,
      payment.discount_amount,
      payment.discount_type,
      payment.order_type,
      payment.idempotency_key,
      JSON.stringify(payment.order_ids),
      JSON.stringify(payment.local_ids),
    ],
  );
}

function storedList<T>(text: unknown): T[] | null {
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as T[]) : null;
  } catch {
    return null;
  }
}

/**
 * Every order and batch named by a payment taken on this device for the table that still waits to
 * be sent; a delivered or refused payment names nothing here.
 */
export async function getPaidNamesForTable(tableId: number): Promise<PaidNames> {
  const names: PaidNames = { orderIds: new Set(), localIds: new Set() };
  const db = await getDB();
  if (!db) return names;
  const rows = await db.select<{ order_ids: unknown; local_ids: unknown }>(
    `SELECT order_ids, local_ids FROM pending_payments WHERE table_id = ? AND synced = 0 AND ${PAYMENT_WAITING}`,
    [tableId],
  );
  for (const row of rows) {
    for (const id of storedList<unknown>(row.order_ids) ?? []) {
      if (typeof id === "number") names.orderIds.add(id);
    }
    for (const id of storedList<unknown>(row.local_ids) ?? []) {
      if (typeof id === "string") names.localIds.add(id);
    }
  }
  return names;
}

export async function getUnsyncedPendingPayments(): Promise<PendingPayment[]> {
  const db = await getDB();
  if (!db) return [];
  const rows = await db.select<Omit<PendingPayment, "order_ids" | "local_ids">>(
    `SELECT * FROM pending_payments WHERE synced = 0 AND ${PAYMENT_WAITING} ORDER BY id`,
  );
  return rows.map((row) => {
    const stored = row as Record<string, unknown>;
    return {
      ...row,
      order_ids: storedList<number>(stored.order_ids),
      local_ids: storedList<string>(stored.local_ids),
    };
  });
}

/** The server accepted the payment, or holds none of its orders open any more. */
export async function markPendingPaymentSynced(id: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("UPDATE pending_payments SET synced = 1, status = 'delivered' WHERE id = ?", [
    id,
  ]);
}

/** Off the queue and kept, with the reason to show the cashier. */
export async function markPendingPaymentRefused(id: number, reason: string): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "UPDATE pending_payments SET synced = 1, status = 'refused', refusal = ? WHERE id = ?",
    [reason, id],
  );
}

/** Noted before a replay posts it, so a lost reply is known to have maybe settled it. */
export async function markPendingPaymentSent(id: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("UPDATE pending_payments SET sent_at = datetime('now') WHERE id = ?", [id]);
}

/** Refused payments the cashier has not dismissed yet, oldest first, with their table's number. */
export async function getUnseenRefusals(): Promise<RefusedPayment[]> {
  const db = await getDB();
  if (!db) return [];
  return db.select<RefusedPayment>(
    "SELECT p.id, p.table_id, t.table_number, p.grand_total, p.amount_paid, p.refusal FROM pending_payments p LEFT JOIN tables t ON t.id = p.table_id WHERE p.status = 'refused' AND COALESCE(p.refusal_seen, 0) = 0 ORDER BY p.id",
  );
}

export async function markRefusalSeen(id: number): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("UPDATE pending_payments SET refusal_seen = 1 WHERE id = ?", [id]);
}

/** The server order ids of the given batches that have reached the server. */
export async function getServerIdsOf(localIds: string[]): Promise<Map<string, number>> {
  const ids = new Map<string, number>();
  const db = await getDB();
  if (!db || localIds.length === 0) return ids;
  const rows = await db.select<{ local_id: string; server_id: unknown }>(
    "SELECT local_id, server_id FROM orders WHERE server_id IS NOT NULL AND local_id IN (SELECT value FROM json_each(?))",
    [JSON.stringify(localIds)],
  );
  for (const row of rows) {
    if (typeof row.server_id === "number") ids.set(row.local_id, row.server_id);
  }
  return ids;
}
