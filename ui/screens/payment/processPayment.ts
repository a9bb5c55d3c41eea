// Settling a bill: queued on this device when offline, else processed and printed by the server.
import { printThermal } from "../../bills/print";
import { buildOfflineBillText } from "../../bills/printedTexts";
import { localDb } from "../../data/localDb";
import { apiClient, errorMessage } from "../../server/apiClient";
import type {
  Bill,
  BillTable,
  DiscountType,
  NewPendingPayment,
  OfflineReceiptTotals,
  PaymentMethodId,
  ProcessBillRequest,
  ProcessBillResponse,
} from "../../types";
import type { PaymentFigures } from "./paymentFigures";

export type PaymentTarget = "table" | "order";

export const NO_TABLE_TEXT = "Cannot save offline payment without a table.";
export const PAYMENT_FAILED_TEXT = "Payment processing failed";

export interface PaymentInput {
  selectedMethod: PaymentMethodId;
  customerNameText: string;
  customerPhoneText: string;
  discountKind: DiscountType;
  figures: PaymentFigures;
  orderData: Bill;
  offlineMode: boolean;
  tableId?: number | null;
  paymentTarget: PaymentTarget;
  orderId?: number | null;
  onSuccess: (change: number) => Promise<void> | void;
  pushPendingOrders: () => Promise<void>;
  /** The bill's payment key: a press again after a failure sends the same one. */
  paymentKey: string;
}

function billTable(orderData: Bill): Partial<BillTable> {
  return orderData.table ?? {};
}

function tableNumberText(orderData: Bill): string {
  const number = billTable(orderData).table_number;
  return number === undefined || number === null ? "" : String(number);
}

function isOrderPayment(input: PaymentInput): input is PaymentInput & { orderId: number } {
  return input.paymentTarget === "order" && input.orderId !== undefined && input.orderId !== null;
}

/** The bill's orders as the cashier saw them: server order ids, and batches by their local id. */
export function billOrderNames(orderData: Bill): { order_ids: number[]; local_ids: string[] } {
  const orders = Array.isArray(orderData.orders) ? orderData.orders : [];
  return {
    order_ids: orders.map((o) => o?.id).filter((id): id is number => typeof id === "number"),
    local_ids: orders.map((o) => o?.id).filter((id): id is string => typeof id === "string"),
  };
}

export function processBillRequest(input: PaymentInput): ProcessBillRequest {
  const { figures, orderData } = input;
  const notes =
    input.paymentTarget === "order"
      ? `Corvane — ${figures.billOrderType} #${orderData.order?.order_no ?? input.orderId}`
      : `Corvane Desk - Table ${tableNumberText(orderData)}`;
  const request: ProcessBillRequest = {
    payment_method: input.selectedMethod,
    amount_paid: figures.amountReceived,
    notes,
  };
  const name = input.customerNameText.trim();
  const phone = input.customerPhoneText.trim();
  if (name) request.customer_name = name;
  if (phone) request.customer_phone = phone;
  request.discount_type = input.discountKind;
  request.discount_amount = figures.discountValue;
  if (isOrderPayment(input)) {
    request.order_ids = [input.orderId];
  } else {
    Object.assign(request, billOrderNames(orderData));
  }
  request.amount_due = figures.amountDue;
  request.idempotency_key = input.paymentKey;
  return request;
}

export function queuedPayment(input: PaymentInput, tableId: number): NewPendingPayment {
  const { figures } = input;
  return {
    table_id: tableId,
    payment_method: input.selectedMethod,
    amount_paid: figures.amountReceived,
    grand_total: figures.amountDue,
    notes: `Offline — Table ${tableNumberText(input.orderData)}`,
    customer_name: input.customerNameText.trim() || null,
    customer_phone: input.customerPhoneText.trim() || null,
    discount_amount: figures.discountValue,
    discount_type: input.discountKind,
    idempotency_key: input.paymentKey,
    ...billOrderNames(input.orderData),
  };
}

export function offlineReceiptTotals(input: PaymentInput): OfflineReceiptTotals {
  const { figures } = input;
  const totals = figures.dialogTotals;
  return {
    subtotal: figures.dialogSubtotal,
    discount: totals.discount,
    taxable: totals.taxable,
    sgst: totals.sgst,
    cgst: totals.cgst,
    grandTotal: totals.grandTotal,
    customerName: input.customerNameText.trim(),
    customerPhone: input.customerPhoneText.trim(),
    orderType: figures.billOrderType,
  };
}

async function payOffline(input: PaymentInput): Promise<string | null> {
  const tableId = input.tableId ?? billTable(input.orderData).id;
  if (!tableId) return NO_TABLE_TEXT;
  const payment = queuedPayment(input, tableId);
  await localDb.savePendingPayment(payment);
  await localDb.markOrdersPaidOfflineForTable(tableId, payment.local_ids);
  await localDb.clearBillSnapshot(tableId);
  try {
    const { figures } = input;
    await printThermal(
      buildOfflineBillText(
        input.orderData,
        input.selectedMethod,
        figures.amountReceived,
        figures.changeDue,
        offlineReceiptTotals(input),
      ),
    );
  } catch (err) {
    console.error("Offline receipt print failed:", err);
  }
  await input.onSuccess(input.figures.changeDue);
  return null;
}

/** The table is settled: its old bill must not come back while the server is out of reach. */
async function forgetPaidSnapshot(tableId: number | undefined): Promise<void> {
  if (!tableId) return;
  try {
    await localDb.clearBillSnapshot(tableId);
  } catch (err) {
    console.error("Could not drop the paid table's stored bill:", err);
  }
}

async function payOnline(input: PaymentInput): Promise<void> {
  const request = processBillRequest(input);
  const installationId = await localDb.getInstallationId();
  if (installationId && request.local_ids?.length) request.installation_id = installationId;
  await input.pushPendingOrders();
  const path = isOrderPayment(input)
    ? `/billing/orders/${input.orderId}/process-bill`
    : `/billing/tables/${billTable(input.orderData).id}/process-bill`;
  const reply = await apiClient.post<ProcessBillResponse>(path, request);
  if (!isOrderPayment(input)) await forgetPaidSnapshot(billTable(input.orderData).id);
  const thermalBill = reply.data?.thermal_bill;
  if (thermalBill) {
    try {
      await printThermal(thermalBill);
    } catch (err) {
      console.error("Bill printing failed:", err);
    }
  }
  const serverChange = reply.data?.change_amount;
  await input.onSuccess(
    serverChange !== undefined && serverChange !== null ? serverChange : input.figures.changeDue,
  );
}

/** Runs one payment; answers the text for the dialog's error box, or null when it succeeded. */
export async function processPayment(input: PaymentInput): Promise<string | null> {
  try {
    if (input.offlineMode) return await payOffline(input);
    await payOnline(input);
    return null;
  } catch (err) {
    return errorMessage(err, PAYMENT_FAILED_TEXT);
  }
}
