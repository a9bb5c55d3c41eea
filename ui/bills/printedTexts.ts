// The page's own printed texts: local KOT, bill preview and offline bill.
import { asNumber } from "../data/money";
import { printableLine } from "./printable";
import type {
  Bill,
  KotTextLine,
  OfflineReceiptTotals,
  OrderType,
  PaymentMethodId,
  RestaurantBilling,
} from "../types";

export const ORDER_TYPE_LABELS: Record<OrderType, string> = {
  dine_in: "Dine In",
  takeaway: "Takeaway",
  delivery: "Delivery",
};

const EQUALS_RULE = "=".repeat(32);
const LONG_DASH_RULE = "-".repeat(32);
const SHORT_DASH_RULE = "-".repeat(21);

function orderTypeLabel(type: string): string {
  return Object.prototype.hasOwnProperty.call(ORDER_TYPE_LABELS, type)
    ? ORDER_TYPE_LABELS[type as OrderType]
    : type;
}

/** Two decimals of the exact double value, halves up; no grouping. */
export function money(value: unknown): string {
  return asNumber(value).toFixed(2);
}

/** Rounded up to whole rupees, no decimal point. */
export function wholeRupees(value: number): string {
  return String(Math.ceil(value));
}

/** Shortest form of a number; a text stays as it is. */
export function plain(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return "";
}

const text = (value: unknown): string => (value == null ? "" : String(value));

// Lines end with a line feed alone, the only control character of a text; every text starts and
// ends with an empty line.
const joinLines = (lines: string[]): string =>
  lines.map((line) => printableLine(line) + "\n").join("");

function headerLines(header: RestaurantBilling | null | undefined): string[] {
  const lines: string[] = [];
  const name = text(header?.name);
  const address = text(header?.address);
  const phone = text(header?.phone);
  const gst = text(header?.gst_number);
  if (name) lines.push(name);
  if (address) lines.push(address);
  if (phone) lines.push("Phone: " + phone);
  if (gst) lines.push("GSTIN: " + gst);
  return lines;
}

function billLines(bill: Bill): string[] {
  const lines: string[] = [];
  for (const line of Array.isArray(bill.line_items) ? bill.line_items : []) {
    lines.push(plain(line?.quantity) + " x " + text(line?.item_name));
    lines.push("    ₹" + money(line?.subtotal));
  }
  return lines;
}

const tableLine = (bill: Bill): string =>
  "Table " + text(bill.table?.table_number) + " " + text(bill.table?.name);

export function buildLocalKotText(
  reference: string,
  orderType: OrderType | string,
  lines: KotTextLine[],
): string {
  const out = [
    "",
    "*** KOT (LOCAL) ***",
    "Order: " + orderTypeLabel(orderType),
    (orderType === "dine_in" ? "Table: " : "Ref: ") + reference,
    SHORT_DASH_RULE,
  ];
  for (const line of lines) {
    out.push(plain(line.qty) + " x " + line.name);
    out.push("    @ ₹" + plain(line.price) + " ea");
    // The kitchen reads allergies and wishes here, as on the server's ticket.
    if (line.note?.trim()) out.push("    Note: " + line.note);
  }
  out.push(SHORT_DASH_RULE, "Fire when ready.", "");
  return joinLines(out);
}

export function buildBillPreviewText(bill: Bill): string {
  const orderType = text(bill.order_type) || "dine_in";
  const header = headerLines(bill.restaurant_billing);
  const out = ["", ...header];
  if (header.length > 0) out.push(EQUALS_RULE);
  out.push("*** BILL PREVIEW ***", "Order: " + orderTypeLabel(orderType));
  const tableNumber = text(bill.table?.table_number);
  if (orderType === "dine_in" || (tableNumber !== "" && tableNumber !== "—")) {
    out.push(tableLine(bill));
  } else {
    out.push("Ref: " + (text(bill.table?.name) || orderTypeLabel(orderType)));
  }
  out.push(SHORT_DASH_RULE, ...billLines(bill), SHORT_DASH_RULE);
  out.push("TOTAL: ₹" + money(bill.grand_total ?? 0), "");
  return joinLines(out);
}

export function buildOfflineBillText(
  bill: Bill,
  paymentMethod: PaymentMethodId | string,
  amountPaid: number,
  change: number,
  totals: OfflineReceiptTotals,
): string {
  const out = ["", ...headerLines(bill.restaurant_billing), EQUALS_RULE, "*** BILL (OFFLINE) ***"];
  out.push("Order type: " + orderTypeLabel(text(totals.orderType)), tableLine(bill));
  if (totals.customerName) out.push("Customer: " + totals.customerName);
  if (totals.customerPhone) out.push("Mobile: " + totals.customerPhone);
  out.push(LONG_DASH_RULE, ...billLines(bill), LONG_DASH_RULE);
  out.push("Subtotal: ₹" + money(totals.subtotal));
  if (totals.discount > 0) out.push("Discount: −₹" + money(totals.discount));
  out.push(
    "Taxable (after discount): ₹" + money(totals.taxable),
    "SGST 2.5%: ₹" + money(totals.sgst),
    "CGST 2.5%: ₹" + money(totals.cgst),
    LONG_DASH_RULE,
    "TOTAL: ₹" + money(totals.grandTotal),
    "Method: " + paymentMethod,
    "PAID: ₹" + money(amountPaid),
    "CHANGE: ₹" + wholeRupees(change),
    "",
  );
  return joinLines(out);
}
