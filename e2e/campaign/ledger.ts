// What the cashiers did and were told during a campaign: the record the checker holds the server to.

/** ok: KOT printed / order locked / payment successful; failed: a failure shown; unknown: killed first. */
export type Told = "ok" | "failed" | "unknown";

export interface CartItem {
  item_id: number;
  quantity: number;
}

/** One press of "Confirm order & KOT". */
export interface BatchAttempt {
  round: number;
  /** Which till: 0, 1 ... */
  till: number;
  orderType: "dine_in" | "takeaway" | "delivery";
  tableNumber?: string;
  /** The batches this press produced (`batchKey`): new outbox rows and batches posted meanwhile. */
  localIds: string[];
  items: CartItem[];
  told: Told;
  /** Told that it may have been placed: its post got no answer from a plain server. */
  inDoubt?: boolean;
  note: string;
}

/** One payment as the cashier took it: one dialog, however often "Process & print bill" was pressed. */
export interface PaymentAttempt {
  round: number;
  till: number;
  target: "table" | "order";
  tableId?: number;
  tableNumber?: string;
  /** Typed so that no other payment has it (`typedAmount`): every server payment names its dialog. */
  amount: number;
  offline: boolean;
  shownSubtotal: number;
  shownDue: number;
  /**
   * What the bill could hold when the dialog opened, by batch id with its subtotal: the server's open
   * orders of the table and this till's batches not yet on the server (for an order: that order).
   */
  seenAtOpen: Record<string, number>;
  presses: number;
  told: Told;
  messages: string[];
}

export interface Ledger {
  batches: BatchAttempt[];
  payments: PaymentAttempt[];
  /** Batches (`batchKey`) of posts the server acted on whose reply never reached the till. */
  inDoubtBatches: string[];
  /** Typed amounts of payment posts the server acted on whose reply never reached the till. */
  inDoubtPayments: number[];
  /** Per till, the texts of the refused-payment notices it showed. */
  notices: string[][];
}

export type Row = Record<string, unknown>;

export interface ServerState {
  tables: Row[];
  orders: Row[];
  order_items: Row[];
  payments: Row[];
}

export interface LocalState {
  /** The till's installation id, which the server keeps beside each batch's local id. */
  installation: string;
  orders: Row[];
  order_items: Row[];
  pending_payments: Row[];
}

/** Per table, the running total each till's bill shows once everything is synchronised. */
export type Audit = { tableId: number; tableNumber: string; shown: number[] }[];
