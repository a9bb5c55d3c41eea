// What the cashier did and was told during a campaign: the record the checker holds the server to.

/** ok: KOT printed / order locked / payment successful; failed: a failure shown; unknown: killed first. */
export type Told = "ok" | "failed" | "unknown";

export interface CartItem {
  item_id: number;
  quantity: number;
}

/** One press of "Confirm order & KOT". */
export interface BatchAttempt {
  round: number;
  orderType: "dine_in" | "takeaway" | "delivery";
  tableNumber?: string;
  /** The batches this press produced: new outbox rows and `local_id`s posted meanwhile. */
  localIds: string[];
  items: CartItem[];
  told: Told;
  note: string;
}

/** One payment as the cashier took it: one dialog, however often "Process & print bill" was pressed. */
export interface PaymentAttempt {
  round: number;
  target: "table" | "order";
  tableId?: number;
  tableNumber?: string;
  /** Typed so that no other payment has it (`typedAmount`): every server payment names its dialog. */
  amount: number;
  offline: boolean;
  shownSubtotal: number;
  shownDue: number;
  /** Every batch of the table in the local outbox when the dialog opened (for an order: that order's). */
  batchesAtOpen: string[];
  /** `total_amount` of each of those batches, as the outbox held it. */
  batchTotals: Record<string, number>;
  presses: number;
  told: Told;
  messages: string[];
}

export interface Ledger {
  batches: BatchAttempt[];
  payments: PaymentAttempt[];
}

export type Row = Record<string, unknown>;

export interface ServerState {
  orders: Row[];
  order_items: Row[];
  payments: Row[];
}

export interface LocalState {
  orders: Row[];
  order_items: Row[];
  pending_payments: Row[];
}
