// Bill snapshots of tables, the local bill built from the outbox, the merge and the local summary.
import type { Bill, BillLine, BillOrderEntry, BillTable, LocalSummaryStats } from "../types";
import { getDB } from "./connection";
import { getInstallationId } from "./installation";
import { asNumber, toTwoDecimals } from "./money";
import { OPEN_STATUS } from "./outbox";

export const listOrEmpty = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

function parseOrNull(text: unknown): unknown {
  if (typeof text !== "string") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Bumped whenever a table's snapshot is cleared, so that a server bill read before a payment of
// the table was settled is not stored after it.
const snapshotGenerations = new Map<number, number>();
// Snapshot writes of this page, counted, and the count at each table's last write.
let snapshotWrites = 0;
const lastSnapshotWrite = new Map<number, number>();

/** Taken before a table's bill is read from the server; hand it to `saveBillSnapshot`. */
export function billSnapshotMark(tableId: number): number {
  return snapshotGenerations.get(tableId) ?? 0;
}

/**
 * Replaces the table's snapshot in one transaction: a failed write keeps the previous one. With
 * a mark, a bill read before the snapshot was last cleared is dropped.
 */
export async function saveBillSnapshot(tableId: number, bill: Bill, mark?: number): Promise<void> {
  if (mark !== undefined && mark !== billSnapshotMark(tableId)) return;
  const db = await getDB();
  if (!db) return;
  const payload = JSON.stringify(bill) ?? null;
  await db.batch([
    { query: "DELETE FROM table_bill_snapshots WHERE table_id = ?", values: [tableId] },
    {
      query:
        "INSERT INTO table_bill_snapshots (table_id, payload, updated_at) VALUES (?, ?, datetime('now'))",
      values: [tableId, payload],
    },
  ]);
  lastSnapshotWrite.set(tableId, ++snapshotWrites);
}

export async function getBillSnapshot(tableId: number): Promise<Bill | null> {
  const db = await getDB();
  if (!db) return null;
  const rows = await db.select<{ payload: unknown }>(
    "SELECT payload FROM table_bill_snapshots WHERE table_id = ?",
    [tableId],
  );
  if (rows.length === 0) return null;
  return parseOrNull(rows[0].payload) as Bill | null;
}

export async function getSnapshotGrandTotalsByTable(): Promise<Map<number, number>> {
  const totals = new Map<number, number>();
  const db = await getDB();
  if (!db) return totals;
  const rows = await db.select<{ table_id: unknown; payload: unknown }>(
    "SELECT table_id, payload FROM table_bill_snapshots",
  );
  for (const row of rows) {
    const bill = parseOrNull(row.payload) as Bill | null;
    if (bill == null) continue;
    totals.set(asNumber(row.table_id), asNumber(bill.grand_total));
  }
  return totals;
}

export async function clearBillSnapshot(tableId: number): Promise<void> {
  snapshotGenerations.set(tableId, billSnapshotMark(tableId) + 1);
  const db = await getDB();
  if (!db) return;
  await db.execute("DELETE FROM table_bill_snapshots WHERE table_id = ?", [tableId]);
}

/** How many snapshots this page has stored so far; take it before reading a table list. */
export function billSnapshotWrites(): number {
  return snapshotWrites;
}

/**
 * Drops the snapshots of every table but the busy ones: a table the server reports free has
 * nothing left to pay, and its old bill must not come back while the server is out of reach.
 * A snapshot stored after the list was read (`billSnapshotWrites` then) stays: it may hold an
 * order newer than the list.
 */
export async function keepBillSnapshotsOf(
  busyTableIds: number[],
  writesBeforeList: number,
): Promise<void> {
  const db = await getDB();
  if (!db) return;
  const newer = [...lastSnapshotWrite]
    .filter(([, write]) => write > writesBeforeList)
    .map(([tableId]) => tableId);
  await db.execute(
    "DELETE FROM table_bill_snapshots WHERE table_id NOT IN (SELECT value FROM json_each(?))",
    [JSON.stringify([...busyTableIds, ...newer])],
  );
}

/**
 * Whether a server order came from this till's batch: another till may have sent the same
 * local_id in the same millisecond, and a server that names the installation tells the two apart.
 */
export function isBatchOf(
  order: BillOrderEntry | null | undefined,
  localId: string,
  installationId: string | null | undefined,
): boolean {
  return (
    typeof order?.local_id === "string" &&
    order.local_id === localId &&
    (order.installation_id == null || order.installation_id === installationId)
  );
}

const sumOfLines = (lines: BillLine[]) =>
  lines.reduce((sum, line) => sum + asNumber(line?.subtotal), 0);

/**
 * The bill's lines and orders without those of the given order ids, and the kept lines' sum to
 * the paisa; null when none of them is on the bill.
 */
export function withoutOrders(bill: Bill, ids: Set<unknown>) {
  const lines = listOrEmpty<BillLine>(bill.line_items);
  const kept = lines.filter((line) => !ids.has(line?.order_id));
  if (kept.length === lines.length) return null;
  return {
    lines: kept,
    orders: listOrEmpty<BillOrderEntry>(bill.orders).filter((order) => !ids.has(order?.id)),
    subtotal: toTwoDecimals(sumOfLines(kept)),
    sumBefore: sumOfLines(lines),
  };
}

function emptyLocalBill(ref: BillTable): Bill {
  return {
    table: { id: ref.id, table_number: ref.table_number, name: ref.name },
    orders: [],
    line_items: [],
    subtotal: 0,
    tax_amount: 0,
    discount_amount: 0,
    grand_total: 0,
    offline: true,
  };
}

interface OpenBatchRow {
  local_id: string;
  total_amount: unknown;
  order_type: unknown;
}

interface LocalLineRow {
  id: number;
  quantity: unknown;
  price: unknown;
  base_name: unknown;
  variant_name: unknown;
}

function localLineName(row: LocalLineRow): string {
  const base = typeof row.base_name === "string" && row.base_name !== "" ? row.base_name : "Item";
  const variant = row.variant_name;
  return typeof variant === "string" && variant !== "" ? `${base} (${variant})` : base;
}

export async function getLocalBillForTable(tableId: number, ref: BillTable): Promise<Bill> {
  const db = await getDB();
  if (!db) return emptyLocalBill(ref);
  const batches = await db.select<OpenBatchRow>(
    `SELECT * FROM orders WHERE table_id = ? AND synced = 0 AND ${OPEN_STATUS} ORDER BY created_at`,
    [tableId],
  );
  if (batches.length === 0) return emptyLocalBill(ref);
  const lines: BillLine[] = [];
  let sum = 0;
  for (const batch of batches) {
    const rows = await db.select<LocalLineRow>(
      "SELECT oi.*, i.name as base_name, v.name as variant_name FROM order_items oi LEFT JOIN items i ON i.id = oi.item_id LEFT JOIN variants v ON v.id = oi.variant_id WHERE oi.order_local_id = ?",
      [batch.local_id],
    );
    for (const row of rows) {
      const quantity = asNumber(row.quantity);
      const price = asNumber(row.price);
      const subtotal = quantity * price;
      sum += subtotal;
      lines.push({
        order_id: batch.local_id,
        order_item_id: row.id,
        order_no: batch.local_id.slice(-12),
        item_name: localLineName(row),
        quantity,
        price,
        subtotal,
      });
    }
  }
  const installationId = await getInstallationId();
  const orders: BillOrderEntry[] = batches.map((b) => ({
    id: b.local_id,
    order_no: b.local_id.slice(-10),
    grand_total: asNumber(b.total_amount),
    installation_id: installationId,
  }));
  const subtotal = toTwoDecimals(sum);
  const firstType = batches[0].order_type;
  return {
    table: { id: ref.id, table_number: ref.table_number, name: ref.name },
    orders,
    line_items: lines,
    subtotal,
    tax_amount: 0,
    discount_amount: 0,
    grand_total: subtotal,
    offline: true,
    order_type: typeof firstType === "string" && firstType !== "" ? firstType : "dine_in",
  };
}

/**
 * The local bill without the batches the server's bill already holds: a batch whose reply was
 * lost is on the server while its outbox row still waits to be marked synced.
 */
function withoutBatchesOf(server: Bill, local: Bill): Bill {
  const serverOrders = listOrEmpty<BillOrderEntry>(server.orders);
  const held = new Set<unknown>(
    listOrEmpty<BillOrderEntry>(local.orders)
      .filter((mine) =>
        serverOrders.some((order) => isBatchOf(order, String(mine.id), mine.installation_id)),
      )
      .map((mine) => mine.id),
  );
  const rest = withoutOrders(local, held);
  if (!rest) return local;
  return {
    ...local,
    line_items: rest.lines,
    orders: rest.orders,
    subtotal: rest.subtotal,
    grand_total: rest.subtotal,
  };
}

/**
 * Server lines and orders first, then the local ones the server does not hold yet; amounts added
 * and rounded to paise.
 */
export function mergeRemoteBillWithLocal(
  remote: Bill | null | undefined,
  local: Bill | null | undefined,
  ref: BillTable,
): Bill {
  const server: Bill = remote ?? {};
  const mine: Bill = withoutBatchesOf(server, local ?? {});
  return {
    ...server,
    table:
      server.table != null
        ? server.table
        : { id: ref.id, table_number: ref.table_number, name: ref.name },
    line_items: [
      ...listOrEmpty<BillLine>(server.line_items),
      ...listOrEmpty<BillLine>(mine.line_items),
    ],
    grand_total: toTwoDecimals(asNumber(server.grand_total) + asNumber(mine.grand_total)),
    subtotal: toTwoDecimals(asNumber(server.subtotal) + asNumber(mine.subtotal)),
    tax_amount: asNumber(server.tax_amount),
    discount_amount: asNumber(server.discount_amount),
    orders: [
      ...listOrEmpty<BillOrderEntry>(server.orders),
      ...listOrEmpty<BillOrderEntry>(mine.orders),
    ],
    order_type:
      server.order_type != null
        ? server.order_type
        : mine.order_type != null
          ? mine.order_type
          : "dine_in",
    restaurant_billing:
      server.restaurant_billing != null ? server.restaurant_billing : mine.restaurant_billing,
  };
}

export async function getLocalSummaryStats(): Promise<LocalSummaryStats> {
  const db = await getDB();
  if (!db) return { pending_sync_total: 0, unsynced_order_count: 0, orders: [] };
  const rows = await db.select<{
    local_id: string;
    table_id: number | null;
    total_amount: unknown;
    status: unknown;
  }>(
    `SELECT local_id, table_id, total_amount, status, created_at FROM orders WHERE synced = 0 AND ${OPEN_STATUS} ORDER BY created_at DESC LIMIT 50`,
  );
  let sum = 0;
  for (const row of rows) sum += asNumber(row.total_amount);
  return {
    pending_sync_total: toTwoDecimals(sum),
    unsynced_order_count: rows.length,
    orders: rows.map((row) => ({
      id: row.local_id,
      order_no: row.local_id.slice(-8),
      table_id: row.table_id,
      grand_total: asNumber(row.total_amount),
      status: typeof row.status === "string" && row.status !== "" ? row.status : "pending",
    })),
  };
}
