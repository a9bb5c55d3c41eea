// Withdrawing from the server the takeaway and delivery batches the cashier was told failed.
import { localDb } from "../data/localDb";
import type { Bill, OrderBatchResponse, WithdrawnOrder } from "../types";
import { ApiError, apiClient, serverShows } from "../server/apiClient";
import { orderBatchRequest } from "./batches";
import { isInFlight } from "./inFlight";

const statusOf = (err: unknown) => (err instanceof ApiError ? err.response.status : null);

/** Resolves true once the server holds nothing of the batch that could be cooked or paid. */
async function withdrawOne(batch: WithdrawnOrder): Promise<boolean> {
  let orderId: number;
  try {
    // The one way to learn what the server made of the post is to send the same local_id again:
    // it answers with the order it made. One it never got is made now and withdrawn likewise.
    const reply = await apiClient.post<OrderBatchResponse>("/billing/orders", batch.request);
    const id = reply.data?.order?.id;
    if (typeof id !== "number") return false;
    orderId = id;
  } catch (err) {
    // A refused request: the server answers a batch it holds before it checks one.
    const status = statusOf(err);
    if (status === 400 || status === 422) return true;
    throw err;
  }
  let bill: Bill;
  try {
    bill = (await apiClient.get<Bill>(`/billing/orders/${orderId}/bill`)).data;
  } catch (err) {
    if (statusOf(err) === 404) return true;
    throw err;
  }
  // Every line of an order's own bill is that order's.
  const lines = (Array.isArray(bill?.line_items) ? bill.line_items : []).filter((l) => l != null);
  if (lines.some((line) => line.order_item_id == null)) {
    console.error("Order " + orderId + " has lines that cannot be removed; it stays to withdraw");
    return false;
  }
  for (const line of lines) {
    try {
      // The server cancels an order when its last line goes.
      await apiClient.delete(`/billing/orders/${orderId}/items/${line.order_item_id}`);
    } catch (err) {
      // Already settled: there is nothing left to withdraw.
      if (statusOf(err) === 409) return true;
      throw err;
    }
  }
  return true;
}

/**
 * Every withdrawn batch its screen has let go of; one that fails waits for the next run. Never
 * rejects, so the outbox push after it always runs.
 */
export async function withdrawAbandonedOrders(): Promise<void> {
  let withdrawn: WithdrawnOrder[];
  try {
    withdrawn = await localDb.getWithdrawnOrders();
  } catch (err) {
    console.error("Could not read the withdrawn orders:", err);
    return;
  }
  // Without the server's removal of repeats the same post again would make a second order, and
  // there is no other way to find the first: what it made, if anything, stays as it is.
  if (withdrawn.length > 0 && !serverShows("batch-dedupe")) {
    console.warn(
      "Withdrawn orders left as they are on a server that does not remove repeated batches:",
      withdrawn.map((batch) => batch.local_id).join(", "),
    );
    return;
  }
  for (const batch of withdrawn) {
    if (isInFlight(batch.local_id)) continue;
    try {
      if (await withdrawOne(batch)) await localDb.forgetWithdrawnOrder(batch.local_id);
    } catch (err) {
      console.error("Could not withdraw order " + batch.local_id + " yet:", err);
    }
  }
}

// When this page load began, as SQLite writes `created_at` (UTC, to the second).
const pageLoadedAt = new Date().toISOString().slice(0, 19).replace("T", " ");

/**
 * Takeaway and delivery batches an earlier run left unsent, ended between the save and the
 * server's answer: no screen holds them, no ticket printed and their cashier was never told they
 * were placed, so they are withdrawn as one told failed is. A batch of this run outside every
 * screen is one whose marking failed after the server took it; the push sends it again.
 */
export async function withdrawLeftOverOrders(): Promise<void> {
  try {
    const left = (await localDb.getUnsyncedOrders()).filter(
      (order) =>
        order.table_id == null && !isInFlight(order.local_id) && order.created_at < pageLoadedAt,
    );
    if (left.length === 0) return;
    const installationId = await localDb.getInstallationId();
    for (const order of left) {
      await localDb.withdrawOrder(
        order.local_id,
        orderBatchRequest(order, order.items, installationId),
      );
    }
  } catch (err) {
    console.error("Could not withdraw the orders an earlier run left unsent:", err);
  }
}
