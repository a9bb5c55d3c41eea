// Settling a bill: queued on this device when offline, else processed and printed by the server.
import { printThermal } from "../bills/print";
import { buildOfflineBillText } from "../bills/printedTexts";
import { asNumber } from "../data/money";
import { localDb } from "../data/localDb";
import { listOrEmpty } from "../data/localBills";
import { apiClient, errorMessage, serverShows } from "../server/apiClient";
import type {
  Bill,
  BillLine,
  BillTable,
  DiscountType,
  NewPendingPayment,
  OfflineReceiptTotals,
  PaymentMethodId,
  PendingPayment,
  ProcessBillRequest,
  ProcessBillResponse,
} from "../types";
import { localBatchIds, openOrderIds } from "./billOrders";
import type { PaymentFigures } from "./paymentFigures";
import { outcomeUnknown } from "./outcome";
import { orderBillClosed, orderSettled } from "./placedOrders";

export type PaymentTarget = "table" | "order";

export const NO_TABLE_TEXT = "Cannot save offline payment without a table.";
export const PAYMENT_FAILED_TEXT = "Payment processing failed";
export const BATCHES_NOT_SENT_TEXT =
  "This bill has orders that have not reached the server yet, so the payment was not sent. Try again in a minute.";
export const PAYMENT_IN_DOUBT_TEXT =
  "The server did not answer in time, so this payment may have been applied. Check the bill before you take it again.";

/** A payment post with no answer that the bill does not show applied, or not yet. */
class PaymentInDoubt extends Error {}

/** A batch of the bill is still only on this till: a server could not settle it. */
class BatchesNotSent extends Error {}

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
  return { order_ids: [...openOrderIds(orderData)], local_ids: [...localBatchIds(orderData)] };
}

/** What a payment asks of the server, online or replayed: one shape, one request builder. */
export interface PaymentTerms {
  payment_method: PaymentMethodId | string;
  amount_paid: number;
  notes: string | null;
  customer_name: string | null;
  customer_phone: string | null;
  discount_type: DiscountType | string | null;
  discount_amount: number | null;
  /** Null only on payments queued before payments named what they pay. */
  order_ids: number[] | null;
  local_ids: string[] | null;
  amount_due: number;
  idempotency_key: string | null;
}

/**
 * The one body of POST .../process-bill. Empty notes read "Corvane offline sync"; a customer
 * field goes only when filled in, a discount only above 0, with its type (fixed when unknown).
 */
export function paymentRequest(
  terms: PaymentTerms,
  installationId: string | null,
): ProcessBillRequest {
  const request: ProcessBillRequest = {
    payment_method: terms.payment_method,
    amount_paid: terms.amount_paid,
    notes: terms.notes || "Corvane offline sync",
  };
  if (terms.customer_name) request.customer_name = terms.customer_name;
  if (terms.customer_phone) request.customer_phone = terms.customer_phone;
  if (asNumber(terms.discount_amount) > 0) {
    request.discount_type = terms.discount_type || "fixed";
    request.discount_amount = terms.discount_amount as number;
  }
  // Exactly the bill the cashier took money for, once; payments queued before payments named
  // their orders still carry the amount, which the server checks.
  if (terms.order_ids !== null) request.order_ids = terms.order_ids;
  if (terms.local_ids !== null) request.local_ids = terms.local_ids;
  if (installationId && terms.local_ids?.length) request.installation_id = installationId;
  request.amount_due = terms.amount_due;
  if (terms.idempotency_key) request.idempotency_key = terms.idempotency_key;
  return request;
}

/** The terms of a payment the cashier is taking now, online. */
export function paymentTerms(input: PaymentInput): PaymentTerms {
  const { figures, orderData } = input;
  const notes =
    input.paymentTarget === "order"
      ? `Corvane — ${figures.billOrderType} #${orderData.order?.order_no ?? input.orderId}`
      : `Corvane Desk - Table ${tableNumberText(orderData)}`;
  const names = isOrderPayment(input)
    ? { order_ids: [input.orderId], local_ids: null }
    : billOrderNames(orderData);
  return {
    payment_method: input.selectedMethod,
    amount_paid: figures.amountReceived,
    notes,
    customer_name: input.customerNameText.trim() || null,
    customer_phone: input.customerPhoneText.trim() || null,
    discount_type: input.discountKind,
    discount_amount: figures.discountValue,
    ...names,
    amount_due: figures.amountDue,
    idempotency_key: input.paymentKey,
  };
}

/** The terms of a payment queued on this device. */
export function storedTerms(payment: PendingPayment): PaymentTerms {
  return { ...payment, amount_due: payment.grand_total };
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

/**
 * After a payment post that got no answer from a server that keeps no payment keys: whether the
 * orders it named are closed now, which only its being applied explains (another till's payment
 * of the same guests' bill in the same seconds aside). Sending it again could settle later guests.
 */
async function appliedWithoutAnswer(input: PaymentInput): Promise<boolean> {
  try {
    if (isOrderPayment(input)) {
      return orderBillClosed(
        (await apiClient.get<Bill>(`/billing/orders/${input.orderId}/bill`)).data,
      );
    }
    const { order_ids, local_ids } = billOrderNames(input.orderData);
    const sent = await localDb.getServerIdsOf(local_ids);
    if (sent.size < local_ids.length) return false;
    const named = [...order_ids, ...sent.values()];
    if (named.length === 0) return false;
    const tableId = billTable(input.orderData).id;
    const bill = (await apiClient.get<Bill>(`/billing/tables/${tableId}/bill`)).data;
    const open = new Set(listOrEmpty<BillLine>(bill?.line_items).map((line) => line?.order_id));
    return named.every((id) => !open.has(id));
  } catch {
    return false;
  }
}

async function payOnline(input: PaymentInput): Promise<void> {
  const request = paymentRequest(paymentTerms(input), await localDb.getInstallationId());
  await input.pushPendingOrders();
  // The money for a batch the server has not got would be taken while the batch stays owed there.
  if (!isOrderPayment(input)) {
    const { local_ids } = billOrderNames(input.orderData);
    if ((await localDb.getServerIdsOf(local_ids)).size < local_ids.length) {
      throw new BatchesNotSent();
    }
  }
  const path = isOrderPayment(input)
    ? `/billing/orders/${input.orderId}/process-bill`
    : `/billing/tables/${billTable(input.orderData).id}/process-bill`;
  let reply: { data?: ProcessBillResponse } = {};
  try {
    reply = await apiClient.post<ProcessBillResponse>(path, request);
  } catch (err) {
    if (!outcomeUnknown(err) || serverShows("idempotency-keys")) throw err;
    // A late answer may still settle it: "failed" would be untrue, and pressing again unsafe.
    if (!(await appliedWithoutAnswer(input))) throw new PaymentInDoubt();
    console.warn("A payment without an answer was applied, as the bill shows:", path);
  }
  if (isOrderPayment(input)) await orderSettled(input.orderId);
  else await forgetPaidSnapshot(billTable(input.orderData).id);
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
    if (err instanceof PaymentInDoubt) return PAYMENT_IN_DOUBT_TEXT;
    if (err instanceof BatchesNotSent) return BATCHES_NOT_SENT_TEXT;
    return errorMessage(err, PAYMENT_FAILED_TEXT);
  }
}
