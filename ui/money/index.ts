// The money path: order batches (save, live post, push, withdrawal), payments (online, queued,
// replayed) and which orders a table's bill shows. Screens call it by intent and nothing else
// touches the outbox, the payment queue or the wire requests that carry them.
//
// Every change here keeps these rules:
// 1. A batch the cashier was told was confirmed reaches the server once.
// 2. A batch the cashier was told failed never becomes an order that the kitchen cooks.
// 3. A payment settles only the orders of the bill its cashier saw, and at most once.
// 4. A payment the cashier was told succeeded is applied, or the cashier is told that it was not.
// 5. A bill never counts a batch twice and never hides what is still owed, whatever a
//    synchronisation does meanwhile.
// 6. Nothing acknowledged is lost across a kill: it is in kot.db before the cashier is told.
//
// Each wire request has one builder: `orderBatchRequest` (batches.ts) for POST /billing/orders
// and `paymentRequest` (payments.ts) for POST .../process-bill.
export {
  NO_NETWORK_TEXT,
  batchKey,
  newLocalId,
  orderTypeFor,
  submitBatch,
  type BatchInput,
  type BatchOutcome,
} from "./batches";
export { deleteBillLine, isLocalLine } from "./billLines";
export { clearInFlight, isInFlight, markInFlight } from "./inFlight";
export { canProcess, initialAmountReceived, paymentFigures } from "./paymentFigures";
export { paymentKeyFor, paymentSubject, paymentSucceeded } from "./paymentKeys";
export {
  NO_TABLE_TEXT,
  PAYMENT_FAILED_TEXT,
  PAYMENT_IN_DOUBT_TEXT,
  processPayment,
  type PaymentTarget,
} from "./payments";
export {
  orderAwaitingPayment,
  orderBillClosed,
  orderSettled,
  type PlacedOrder,
} from "./placedOrders";
export { pushPendingOrders } from "./push";
export { dismissRefusal, onRefusal, refusalText, unseenRefusals } from "./refusals";
export { tryProcessPendingPayments } from "./replay";
export {
  dismissUnprintedKots,
  groupedByCause,
  onUnprintedKot,
  unprintedKotText,
  unprintedKots,
  type UnprintedKot,
} from "./unprintedKots";
export { loadTableBill } from "./tableBill";
