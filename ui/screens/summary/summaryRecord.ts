// The summary's figures as shown, and the limited record built from the local outbox when offline.
import type { LocalSummaryStats, OrderType, SummaryOrderRow, TodaySummaryData } from "../../types";

/** Ids of the local rows sit far above any real bill id so the list keys never collide. */
export const LOCAL_ROW_ID_BASE = 900000;

export interface LocalSummaryOrderRow extends SummaryOrderRow {
  order_type: OrderType;
  status: string;
}

export function buildLocalSummaryRecord(stats: LocalSummaryStats): TodaySummaryData {
  const orders: LocalSummaryOrderRow[] = stats.orders.map((order, index) => ({
    id: LOCAL_ROW_ID_BASE + index,
    order_no: order.order_no,
    order_type: "dine_in",
    // The table's id, not its number: the outbox keeps nothing else.
    table_name:
      order.table_id != null && Number(order.table_id) !== 0 ? `Table #${order.table_id}` : "—",
    status: order.status,
    grand_total: order.grand_total,
    created_at_human: "Pending sync",
  }));
  return {
    today_total_sale: stats.pending_sync_total,
    cash_in_drawer: 0,
    non_cash_payments: 0,
    table_turnaround_avg_minutes: null,
    orders,
    kots: [],
  };
}

/** "₹" and the figure in the web view's own number format; a figure sent as text stays as it is. */
export function formatFigure(value: number | string | null | undefined): string {
  if (typeof value === "string") return `₹${value}`;
  return `₹${(value ?? 0).toLocaleString()}`;
}

export function formatTurnaround(minutes: number | string | null | undefined): string {
  return minutes == null || minutes === 0 || minutes === "" ? "N/A" : `${minutes}m`;
}

/** The two characters of the bill tile. */
export function orderBadge(orderNo: string | number): string {
  return String(orderNo).slice(-2);
}

export type KotTone = "ordered" | "served" | "other";

export function kotTone(status: string | null | undefined): KotTone {
  if (status === "ordered" || status === "served") return status;
  return "other";
}
