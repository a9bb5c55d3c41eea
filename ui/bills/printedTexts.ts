// The page's own printed texts: local KOT, bill preview and offline bill.
import type { Bill, KotTextLine, OfflineReceiptTotals, OrderType, PaymentMethodId } from "../types";

export const ORDER_TYPE_LABELS: Record<OrderType, string> = {
  dine_in: "Dine In",
  takeaway: "Takeaway",
  delivery: "Delivery",
};

export function buildLocalKotText(
  _reference: string,
  _orderType: OrderType | string,
  _lines: KotTextLine[],
): string {
  throw new Error("not implemented");
}

export function buildBillPreviewText(_bill: Bill): string {
  throw new Error("not implemented");
}

export function buildOfflineBillText(
  _bill: Bill,
  _paymentMethod: PaymentMethodId | string,
  _amountPaid: number,
  _change: number,
  _totals: OfflineReceiptTotals,
): string {
  throw new Error("not implemented");
}
