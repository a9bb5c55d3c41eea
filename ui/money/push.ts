// The outbox push: every batch the server does not have yet is posted, then the queued payments.
import { localDb } from "../data/localDb";
import { apiClient, serverShows } from "../server/apiClient";
import { withFollowingRun } from "../server/followingRun";
import { onServerAnswersAgain } from "../server/serverReach";
import { getAuthToken } from "../server/tokenStore";
import type { OrderBatchResponse } from "../types";
import { orderBatchRequest } from "./batches";
import { markLeaving, mayPostAgain, settleDoubtsOfTable, settleFailedPost } from "./doubts";
import { isInFlight } from "./inFlight";
import { tryProcessPendingPayments } from "./replay";
import { underTableLock } from "./tableLock";
import { withdrawAbandonedOrders, withdrawLeftOverOrders } from "./withdrawal";

async function pushOnce(): Promise<void> {
  try {
    await withdrawLeftOverOrders();
    await withdrawAbandonedOrders();
    const orders = await localDb.getUnsyncedOrders();
    const installationId = orders.length > 0 ? await localDb.getInstallationId() : null;
    for (const order of orders) {
      if (isInFlight(order.local_id)) continue;
      const removesRepeats = serverShows("batch-dedupe");
      try {
        // Posted before without an answer: what the server made of it is looked for first, and
        // only looked for while that post may still land.
        if (order.in_doubt === 1 && !removesRepeats && order.table_id != null) {
          if ((await settleDoubtsOfTable(order.table_id)).has(order.local_id)) continue;
          if (!mayPostAgain(order)) continue;
        }
        await underTableLock(order.table_id, async () => {
          // Read before this run's loop: a look at the table's bill since may have found it made.
          if ((await localDb.getServerIdsOf([order.local_id])).size > 0) return;
          await markLeaving(order.local_id, order.table_id);
          let reply: { data?: OrderBatchResponse };
          try {
            reply = await apiClient.post<OrderBatchResponse>(
              "/billing/orders",
              orderBatchRequest(order, order.items, installationId),
            );
          } catch (err) {
            // Only the post's own outcome says whether the server may have made it; a failed
            // look at the bill before it says nothing of the kind.
            await settleFailedPost(order.local_id, order.table_id, err);
            throw err;
          }
          const serverId = reply.data?.order?.id;
          if (reply.data?.success === true && serverId != null) {
            await localDb.markSynced(order.local_id, serverId);
          }
        });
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

// Whichever call reaches the server again first (the board's or a bill's reload) starts the
// replay of what waited meanwhile. Signed out there is nothing to send it with; a sign-in starts
// its own synchronisation.
onServerAnswersAgain(() => {
  if (getAuthToken()) void pushPendingOrders();
});
