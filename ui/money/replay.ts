// Replaying the payments taken offline, once the server has every batch of their table.
import { asNumber } from "../data/money";
import { localDb } from "../data/localDb";
import { ApiError, apiClient, errorMessage, serverShows } from "../server/apiClient";
import { withFollowingRun } from "../server/followingRun";
import type { Bill, PendingPayment } from "../types";
import { openOrderIds } from "./billOrders";
import { paymentRequest, storedTerms } from "./payments";
import { announceRefusal } from "./refusals";

export const SETTLED_ELSEWHERE = "Its orders were settled before it reached the server.";
export const UNSEEN_ORDERS =
  "The table has orders this payment did not cover, and this server would settle them too.";
const REFUSED = "Refused by the server.";

/** A reply that refuses the payment itself; anything else (offline, 5xx, 401) is tried again. */
function isRefusal(err: unknown): boolean {
  return err instanceof ApiError && [400, 409, 422].includes(err.response.status);
}

type Verdict = "post" | "delivered" | { refused: string };

/**
 * What the table's server bill says of a payment, for a server that settles whatever is open on
 * the table: posting is sound only while every open order is one the payment names.
 */
async function verdictFromBill(payment: PendingPayment): Promise<Verdict> {
  const bill = (await apiClient.get<Bill>(`/billing/tables/${payment.table_id}/bill`)).data;
  const named = new Set<number>(payment.order_ids ?? []);
  for (const id of (await localDb.getServerIdsOf(payment.local_ids ?? [])).values()) named.add(id);
  // A payment queued before payments named their orders: nothing left to pay means delivered.
  if (named.size === 0) return asNumber(bill?.grand_total) > 0 ? "post" : "delivered";
  const open = openOrderIds(bill);
  if (![...named].some((id) => open.has(id))) {
    // Only a post of its own may have settled them; else someone else took the table's money.
    return payment.sent_at ? "delivered" : { refused: SETTLED_ELSEWHERE };
  }
  if ([...open].some((id) => !named.has(id))) return { refused: UNSEEN_ORDERS };
  return "post";
}

/** Whether the server itself settles exactly the named orders, once per idempotency key. */
function serverSettlesExactly(payment: PendingPayment): boolean {
  return (
    payment.order_ids !== null &&
    payment.idempotency_key !== null &&
    serverShows("named-payments") &&
    serverShows("idempotency-keys")
  );
}

async function refuse(payment: PendingPayment, reason: string): Promise<void> {
  await localDb.markPendingPaymentRefused(payment.id, reason);
  console.error("Pending payment " + payment.id + " was refused: " + reason);
  announceRefusal();
}

/** Resolves true once the payment has left the queue, delivered or refused. */
async function replayOne(payment: PendingPayment): Promise<boolean> {
  try {
    const verdict = serverSettlesExactly(payment) ? "post" : await verdictFromBill(payment);
    if (typeof verdict === "object") {
      await refuse(payment, verdict.refused);
      return true;
    }
    if (verdict === "post") {
      await localDb.markPendingPaymentSent(payment.id);
      await apiClient.post(
        `/billing/tables/${payment.table_id}/process-bill`,
        paymentRequest(storedTerms(payment), await localDb.getInstallationId()),
      );
    }
    await localDb.markPendingPaymentSynced(payment.id);
    return true;
  } catch (err) {
    if (isRefusal(err)) {
      await refuse(payment, errorMessage(err, REFUSED));
      return true;
    }
    console.error("Pending payment " + payment.id + " could not be applied yet:", err);
    return false;
  }
}

async function replayOnce(): Promise<void> {
  const payments = await localDb.getUnsyncedPendingPayments();
  for (const payment of payments) {
    // A table's payment waits until every batch of that table has reached the server.
    if ((await localDb.countUnsyncedOrdersForTable(payment.table_id)) > 0) continue;
    if (!(await replayOne(payment))) continue;
    // A snapshot read before this payment was settled still lists what it paid; after a
    // refusal, the bill must be read afresh to show its orders owed again.
    await localDb.clearBillSnapshot(payment.table_id).catch((err: unknown) => {
      console.warn("[Bill snapshot] could not drop the paid table's snapshot", err);
    });
  }
}

/** The payment replay alone; a failure to read the queue reaches the caller. */
export const tryProcessPendingPayments = withFollowingRun(replayOnce);
