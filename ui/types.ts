// Shared records of the page: server records and bodies, local rows, bills and money figures.

export type OrderType = "dine_in" | "takeaway" | "delivery";
export type PaymentMethodId = "cash" | "card" | "digital_wallet" | "online" | "other";
export type DiscountType = "fixed" | "percentage";
/** `occupied` or `available` as the tables board sets them; any other server text is shown unchanged. */
export type TableStatus = string;
/** `pending`, `paid_offline`, `closed_offline`; null or empty reads like `pending`. */
export type LocalOrderStatus = "pending" | "paid_offline" | "closed_offline";
/** What the order-taking screen is opened for; `table` confirms `dine_in` batches. */
export type BillingMode = "table" | "takeaway" | "delivery";
/** `ordered`, `served` or another text. */
export type KotStatus = string;

// ---- server records ----

export interface Category {
  id: number;
  name: string;
  slug: string | null;
  sort_order: number | null;
}

export interface Variant {
  id: number;
  /** Set on cached rows (the owning item's id); ignored when the server sends it. */
  item_id?: number;
  name: string;
  price: number;
}

export interface MenuItem {
  id: number;
  category_id: number;
  name: string;
  price: number;
  image: string | null;
  thumbnail_url: string | null;
  /** Sent by the server, not cached. */
  image_url?: string | null;
  /** Cached rows only: the recorded thumbnail path relative to the application data folder. */
  local_image_path?: string | null;
  sort_order: number | null;
  /** Sent by the server, not cached; read by menu management. */
  category_name?: string | null;
  variants?: Variant[];
}

/** A cached item as `localDb.getItems` gives it: always with its variants. */
export interface CachedMenuItem extends MenuItem {
  local_image_path: string | null;
  variants: Variant[];
}

export interface DiningTable {
  id: number;
  /** Text; a server may send a number (cached as its float text, "12.0"). */
  table_number: string | number;
  name: string | null;
  capacity: number | null;
  location: string | null;
  status: TableStatus | null;
  /** Server list only: a number or a text that reads as one. */
  running_total?: number | string | null;
  /** Server list only; only exactly `true` counts. */
  has_orders?: boolean | number | null;
}

/** The server's user object, stored whole; `name` and `role` are shown. */
export interface SignedInUser {
  name?: string;
  role?: string;
  [field: string]: unknown;
}

/** The server's order: `id` and `kot_id` in a batch reply; `id`, `order_no`, `order_type` in a bill. */
export interface ServerOrderRef {
  id: number;
  kot_id?: number | null;
  order_no?: string;
  order_type?: OrderType | string | null;
}

export interface LoginRequest {
  email: string;
  password: string;
}

export interface LoginResponse {
  token: string;
  user: SignedInUser;
}

export interface CategoriesResponse {
  categories?: Category[];
}

export interface ItemsResponse {
  items?: MenuItem[];
}

export interface TablesResponse {
  tables?: DiningTable[];
}

export interface CategoryBody {
  name: string;
  sort_order: number | null;
}

export interface ItemBody {
  name: string;
  price: number;
  category_id: number;
  sort_order: number | null;
}

export interface TableBody {
  table_number: string;
  name: string;
  capacity: number;
  location: string;
}

export interface OrderBatchItem {
  item_id: number;
  quantity: number;
  variant_id?: number;
  special_instructions?: string;
}

export interface OrderBatchRequest {
  /** Live submission: dine-in only, left out otherwise. Outbox push: always present, null without a table. */
  table_id?: number | null;
  order_type: OrderType | string;
  items: OrderBatchItem[];
  local_id?: string;
  /** Told apart from other tills' batches by this pair; servers may ignore it. */
  installation_id?: string;
}

export interface OrderBatchResponse {
  success?: boolean;
  order?: ServerOrderRef | null;
}

export interface ProcessBillRequest {
  payment_method: PaymentMethodId | string;
  amount_paid: number;
  notes: string;
  customer_name?: string;
  customer_phone?: string;
  discount_type?: DiscountType | string;
  discount_amount?: number;
  /** What the payment settles: the server's order ids and the batches not yet marked synced. */
  order_ids?: number[];
  local_ids?: string[];
  /** Beside `local_ids`, which the server knows by this installation and the batch's id. */
  installation_id?: string;
  /** The whole-rupee amount the cashier took money for; the server refuses any other. */
  amount_due?: number;
  /** One per payment; the server answers a repeat with its first answer. */
  idempotency_key?: string;
}

export interface ProcessBillResponse {
  thermal_bill?: string | null;
  change_amount?: number | null;
}

/** The whole body is one JSON string; anything else is not printable. */
export type PrintTextResponse = unknown;

export interface SummaryOrderRow {
  id: number;
  order_no: string | number;
  table_name: string;
  created_at_human: string;
  grand_total: number | string;
}

export interface SummaryKotRow {
  id: number;
  kot_number: string | number;
  table_name: string;
  items_count: number;
  created_at_human: string;
  status: KotStatus;
}

export interface TodaySummaryData {
  today_total_sale: number;
  cash_in_drawer: number;
  non_cash_payments: number;
  table_turnaround_avg_minutes: number | null;
  orders: SummaryOrderRow[];
  kots: SummaryKotRow[];
}

// ---- bills ----

export interface BillTable {
  id: number;
  table_number?: string | number | null;
  name?: string | null;
}

export interface BillLine {
  /** A number for a server line; the batch's `local_id` (text) for a local unsynced line. */
  order_id: number | string;
  order_item_id: number;
  order_no: string;
  item_name: string;
  quantity: number | string;
  price: number | string;
  subtotal: number | string;
}

export interface BillOrderEntry {
  id: number | string;
  order_no: string;
  grand_total: number | string;
  /** Server entries: the till's id of the batch the order came from, when the server sends it. */
  local_id?: string | null;
  /** The installation that sent the batch; local entries carry this till's own. */
  installation_id?: string | null;
}

export interface RestaurantBilling {
  name?: string | null;
  address?: string | null;
  phone?: string | null;
  gst_number?: string | null;
}

/** One shape for server, local and merged bills; server amounts may arrive as texts. */
export interface Bill {
  table?: BillTable | null;
  order?: ServerOrderRef | null;
  orders?: BillOrderEntry[];
  line_items?: BillLine[];
  subtotal?: number | string | null;
  tax_amount?: number | string | null;
  discount_amount?: number | string | null;
  grand_total?: number | string | null;
  order_type?: OrderType | string | null;
  restaurant_billing?: RestaurantBilling | null;
  offline?: boolean;
  [field: string]: unknown;
}

export interface BillTotals {
  discount: number;
  taxable: number;
  taxAmount: number;
  sgst: number;
  cgst: number;
  grandTotal: number;
}

/** Figures of an offline receipt, built by the payment dialog. */
export interface OfflineReceiptTotals {
  subtotal: number;
  discount: number;
  taxable: number;
  sgst: number;
  cgst: number;
  grandTotal: number;
  customerName: string;
  customerPhone: string;
  orderType: string;
}

// ---- order taking ----

export interface CartLine extends MenuItem {
  quantity: number;
  variant_id?: number;
  note?: string;
  cartKey: string;
}

export interface KotTextLine {
  name: string;
  qty: number | string;
  price: number | string;
  note?: string | null;
}

// ---- local outbox ----

export interface LocalOrderLine {
  id: number;
  order_local_id: string;
  item_id: number;
  variant_id: number | null;
  quantity: number;
  price: number;
  note: string | null;
}

export interface LocalOrder {
  local_id: string;
  server_id: number | null;
  table_id: number | null;
  total_amount: number;
  status: LocalOrderStatus | string | null;
  synced: number;
  created_at: string;
  order_type: OrderType | string | null;
  /** 1 once a post went unanswered on a server that cannot remove a repeat. */
  in_doubt?: number | null;
  doubt_since?: number | null;
  /** Added by `getUnsyncedOrders`; not a column. */
  items?: LocalOrderLine[];
}

/** What `saveOrder` takes for the batch row. */
export interface NewLocalOrder {
  local_id: string;
  table_id?: number | null;
  total_amount: number;
  order_type?: OrderType | string | null;
}

/** What `saveOrder` takes for each line. */
export interface NewLocalOrderLine {
  item_id: number;
  quantity: number;
  variant_id?: number | null;
  price: number;
  note?: string | null;
}

export interface PendingPayment {
  id: number;
  table_id: number;
  payment_method: PaymentMethodId | string;
  amount_paid: number;
  grand_total: number;
  notes: string | null;
  synced: number;
  created_at: string;
  customer_name: string | null;
  customer_phone: string | null;
  discount_amount: number | null;
  discount_type: DiscountType | string | null;
  order_type: OrderType | string | null;
  /** Null only on payments queued before payments named what they pay. */
  idempotency_key: string | null;
  order_ids: number[] | null;
  local_ids: string[] | null;
  /** When a replay last posted it, or null. */
  sent_at?: string | null;
}

/** A queued payment the server refused, as the cashier is told of it. */
export interface RefusedPayment {
  id: number;
  table_id: number;
  /** From the tables cache; null when the table is no longer cached. */
  table_number: string | null;
  /** The whole-rupee amount the cashier took, and what the customer handed over. */
  grand_total: number;
  amount_paid: number;
  refusal: string | null;
}

/** A takeaway or delivery batch the cashier was told failed, with the request that was posted. */
export interface WithdrawnOrder {
  local_id: string;
  request: OrderBatchRequest;
}

/** What payments taken on this device have named: server orders by id, batches by local id. */
export interface PaidNames {
  orderIds: Set<number>;
  localIds: Set<string>;
}

/** What `savePendingPayment` takes. */
export interface NewPendingPayment {
  table_id: number;
  payment_method: PaymentMethodId | string;
  amount_paid: number;
  grand_total: number;
  notes?: string | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  discount_amount?: number | null;
  discount_type?: DiscountType | string | null;
  order_type?: OrderType | string | null;
  idempotency_key: string;
  /** The bill's server orders and local batches the payment was taken for. */
  order_ids: number[];
  local_ids: string[];
}

export interface LocalSummaryOrder {
  id: string;
  order_no: string;
  table_id: number | null;
  grand_total: number;
  status: string;
}

export interface LocalSummaryStats {
  pending_sync_total: number;
  unsynced_order_count: number;
  orders: LocalSummaryOrder[];
}
