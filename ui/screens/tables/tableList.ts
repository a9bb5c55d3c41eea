// The tables board's list: local and server entries, the search filter and the failure texts.
import { errorMessage } from "../../server/apiClient";
import type { DiningTable } from "../../types";

/** One card of the board; server entries keep every other field of the server's record. */
export interface BoardTable {
  id: number;
  table_number: string | number;
  name: string | null;
  capacity: number | null;
  status: string | null;
  running_total: number;
  has_orders: boolean;
  [field: string]: unknown;
}

/** What a card shows of its entry. */
export const CARD_FIELDS = [
  "id",
  "table_number",
  "name",
  "capacity",
  "status",
  "running_total",
  "has_orders",
] as const;

type TotalsByTable = ReadonlyMap<number | null, number>;

export const DATABASE_ERROR_TEXT = "Database error. Try syncing data.";
const FAILURE_PREFIX = "Could not load tables. ";
const SESSION_EXPIRED_TEXT =
  "Session expired or invalid. Log in again and check API URL in Settings.";
const TRANSPORT_TEXT =
  "Could not reach the server. Check Settings → API URL, network, and firewall.";

function totalFor(totals: TotalsByTable, id: number): number {
  return totals.get(id) ?? 0;
}

function asAmount(value: unknown): number {
  const amount = Number(value);
  return Number.isFinite(amount) ? amount : 0;
}

/** Entries from the local cache, with totals from bill snapshots plus unsynced local orders. */
export function buildLocalEntries(
  cached: readonly DiningTable[],
  snapshotTotals: TotalsByTable,
  pendingTotals: TotalsByTable,
): BoardTable[] {
  return cached.map((table) => {
    const runningTotal = totalFor(snapshotTotals, table.id) + totalFor(pendingTotals, table.id);
    const cachedStatus =
      typeof table.status === "string" && table.status !== "" ? table.status : null;
    return {
      id: table.id,
      table_number: table.table_number,
      name: table.name ?? "",
      capacity: table.capacity ?? 0,
      status: runningTotal > 0 ? "occupied" : (cachedStatus ?? "available"),
      running_total: runningTotal,
      has_orders: runningTotal > 0,
    };
  });
}

/**
 * The entries in the order the board shows them already; entries not shown yet follow in their
 * own order. The cache orders table numbers as text (10 before 2) and the server by its own rule:
 * a reload that showed the cache's order before the server's would move every card there and
 * back, twice every 30 s, under the cashier's finger.
 */
export function inShownOrder(
  entries: readonly BoardTable[],
  shown: readonly BoardTable[],
): BoardTable[] {
  const place = new Map(shown.map((table, index) => [table.id, index]));
  const known = entries.filter((table) => place.has(table.id));
  known.sort((a, b) => place.get(a.id)! - place.get(b.id)!);
  return [...known, ...entries.filter((table) => !place.has(table.id))];
}

// The next entry says nothing new about the shown one: it has every field a card shows, and each
// of its fields holds the shown value. A local entry carries only the card's fields, so it matches
// the server's entry of the same table, with its further fields, while the table is unchanged.
function nothingNew(next: BoardTable, shown: BoardTable): boolean {
  return (
    CARD_FIELDS.every((key) => Object.hasOwn(next, key)) &&
    Object.keys(next).every((key) => Object.hasOwn(shown, key) && Object.is(next[key], shown[key]))
  );
}

/**
 * The next list with every entry equal to the shown one of its id taken from the shown list, and
 * the shown list itself when nothing changed: a reload that finds nothing new draws nothing,
 * and one that finds a changed table draws only its card.
 */
export function keepUnchanged(
  next: readonly BoardTable[],
  shown: readonly BoardTable[],
): readonly BoardTable[] {
  const byId = new Map(shown.map((table) => [table.id, table]));
  let changed = next.length !== shown.length;
  const kept = next.map((table, index) => {
    const before = byId.get(table.id);
    const same = before !== undefined && nothingNew(table, before);
    if (!same || shown[index] !== before) changed = true;
    return same ? before : table;
  });
  return changed ? kept : shown;
}

/** Entries from the server's list; local orders the server has not received yet are added. */
export function buildServerEntries(
  serverTables: readonly DiningTable[],
  pendingTotals: TotalsByTable,
): BoardTable[] {
  return serverTables.map((table) => {
    const pending = totalFor(pendingTotals, table.id);
    return {
      ...table,
      running_total: asAmount(table.running_total) + pending,
      has_orders: Boolean(table.has_orders) || pending > 0,
    };
  });
}

/** Case-insensitive, untrimmed match on the table number or the name. */
export function filterTables(tables: readonly BoardTable[], search: string): readonly BoardTable[] {
  if (search === "") return tables;
  const needle = search.toLowerCase();
  return tables.filter(
    (table) =>
      String(table.table_number ?? "")
        .toLowerCase()
        .includes(needle) ||
      (!!table.name && table.name.toLowerCase().includes(needle)),
  );
}

/** The board's text for a failed server list while the cache holds no table. */
export function tablesFailureText(err: unknown): string {
  const status =
    typeof err === "object" && err !== null
      ? (err as { response?: { status?: unknown } }).response?.status
      : undefined;
  return (
    FAILURE_PREFIX + (status === 401 ? SESSION_EXPIRED_TEXT : errorMessage(err, TRANSPORT_TEXT))
  );
}

/** "₹" and the amount in the platform locale's format. */
export function formatRunningTotal(amount: number): string {
  return `₹${amount.toLocaleString()}`;
}
