// The outbox push: every batch the server does not have yet is posted, then the queued payments.
import { localDb } from "../data/localDb";
import { apiClient } from "../server/apiClient";
import { withFollowingRun } from "../server/followingRun";
import type { OrderBatchResponse } from "../types";
import { orderBatchRequest } from "./batches";
import { isInFlight } from "./inFlight";
import { tryProcessPendingPayments } from "./replay";
import { withdrawAbandonedOrders } from "./withdrawal";

async function pushOnce(): Promise<void> {
  try {
    await withdrawAbandonedOrders();
    const orders = await localDb.getUnsyncedOrders();
    const installationId = orders.length > 0 ? await localDb.getInstallationId() : null;
    for (const order of orders) {
      if (isInFlight(order.local_id)) continue;
      try {
        const reply = await apiClient.post<OrderBatchResponse>(
          "/billing/orders",
          orderBatchRequest(order, order.items, installationId),
        );
        const serverId = reply.data?.order?.id;
        if (reply.data?.success === true && serverId != null) {
          await localDb.markSynced(order.local_id, serverId);
        }
      } catch (err) {
        console.error("Failed to push order " + order.local_id + ":", err);
      }
    }
    await tryProcessPendingPayments();
  } catch (err) {
    console.error("Failed to get pending orders:", err);
  }
}

/**
 * The outbox push followed by the payment replay; never rejects. Every batch in the outbox at
 * the call has been posted, or has failed, when it resolves: a payment relies on that.
 */
export const pushPendingOrders = withFollowingRun(pushOnce);
