// Figures of the payment dialog, worked out afresh from its fields on every change.
import { amountDue, billSubtotal, changeDue, computeBillTotals } from "../bills/billMath";
import type { Bill, BillTotals, DiscountType } from "../types";

export interface PaymentFigures {
  dialogSubtotal: number;
  billOrderType: string;
  discountValue: number;
  dialogTotals: BillTotals;
  amountDue: number;
  amountReceived: number;
  changeDue: number;
}

/** A typed decimal number; NaN when the text holds none. */
export function readDecimal(text: string): number {
  return text.trim() === "" ? NaN : Number(text);
}

export function paymentFigures(
  orderData: Bill,
  discountText: string,
  discountKind: DiscountType,
  amountReceivedText: string,
): PaymentFigures {
  const dialogSubtotal = billSubtotal(orderData);
  const typed = readDecimal(discountText);
  const discountValue = Number.isFinite(typed) ? typed : 0;
  const dialogTotals = computeBillTotals(dialogSubtotal, discountValue, discountKind);
  const due = amountDue(dialogTotals.grandTotal);
  const amountReceived = readDecimal(amountReceivedText);
  return {
    dialogSubtotal,
    billOrderType:
      orderData.order_type === undefined || orderData.order_type === null
        ? "dine_in"
        : String(orderData.order_type),
    discountValue,
    dialogTotals,
    amountDue: due,
    amountReceived,
    changeDue: Number.isFinite(amountReceived) ? changeDue(amountReceived, due) : 0,
  };
}

/** The amount due a freshly opened dialog offers as the amount received. */
export function initialAmountReceived(orderData: Bill): string {
  return String(paymentFigures(orderData, "", "fixed", "").amountDue);
}

export function canProcess(
  figures: PaymentFigures,
  amountReceivedText: string,
  processing: boolean,
): boolean {
  return (
    !processing &&
    amountReceivedText !== "" &&
    Number.isFinite(figures.amountReceived) &&
    figures.amountReceived >= figures.amountDue &&
    figures.dialogSubtotal > 0
  );
}
