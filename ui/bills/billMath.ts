// Money arithmetic of the final bill, in double precision and in a fixed order of operations.
import { toTwoDecimals } from "../data/money";
import type { Bill, BillTotals, DiscountType } from "../types";

export const GST_RATE = 0.05;

export { toTwoDecimals };

function decimalOrNaN(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return value.trim() === "" ? 0 : Number(value);
  if (value === null) return 0;
  return NaN;
}

export function billSubtotal(bill: Bill | null | undefined): number {
  let lineSum = 0;
  const lines = Array.isArray(bill?.line_items) ? bill.line_items : [];
  for (const line of lines) {
    const n = typeof line?.subtotal === "string" ? Number(line.subtotal) : line?.subtotal;
    lineSum += typeof n === "number" && Number.isFinite(n) ? n : 0;
  }
  const own = bill && "subtotal" in bill ? decimalOrNaN(bill.subtotal) : NaN;
  if (Number.isFinite(own) && own > 0) return own;
  if (lineSum > 0) return lineSum;
  if (Number.isFinite(own)) return own;
  return 0;
}

export function computeBillTotals(
  subtotal: number,
  discountInput: number | string | null | undefined,
  discountType: DiscountType | string,
): BillTotals {
  const raw = typeof discountInput === "string" ? Number(discountInput) : discountInput;
  let d = typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
  if (d < 0) d = 0;
  if (discountType === "percentage" && d > 0) d = (Math.min(d, 100) / 100) * subtotal;
  d = Math.min(d, subtotal);
  const taxable = Math.max(0, subtotal - d);
  const taxAmount = toTwoDecimals(taxable * GST_RATE);
  const sgst = toTwoDecimals(taxAmount / 2);
  const cgst = toTwoDecimals(taxAmount - sgst);
  const grandTotal = toTwoDecimals(taxable + taxAmount);
  return { discount: d, taxable, taxAmount, sgst, cgst, grandTotal };
}

/** The grand total rounded up to whole rupees. */
export function amountDue(grandTotal: number): number {
  return Math.ceil(grandTotal);
}

/** Never below 0, unrounded. */
export function changeDue(amountReceived: number, due: number): number {
  return Math.max(0, amountReceived - due);
}
