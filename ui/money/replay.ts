// Replaying the payments taken offline, once the server has every batch of their table.
import { localDb } from "../data/localDb";
import { apiClient } from "../server/apiClient";
import { withFollowingRun } from "../server/followingRun";
import { paymentRequest, storedTerms } from "./payments";

async function replayOnce(): Promise<void> {
  const payments = await localDb.getUnsyncedPendingPayments();
  for (const payment of payments) {
    // A table's payment waits until every batch of that table has reached the server.
    if ((await localDb.countUnsyncedOrdersForTable(payment.table_id)) > 0) continue;
    // Only the server's acceptance takes a payment off the queue: a refusal keeps it for the
    // next replay, and an empty bill is no proof that this payment was applied.
    try {
      await apiClient.post(
        `/billing/tables/${payment.table_id}/process-bill`,
        paymentRequest(storedTerms(payment), await localDb.getInstallationId()),
      );
      await localDb.markPendingPaymentSynced(payment.id);
    } catch (err) {
      console.error("Pending payment " + payment.id + " could not be applied yet:", err);
      continue;
    }
    // A snapshot read before this payment was settled still lists what it paid.
    await localDb.clearBillSnapshot(payment.table_id).catch((err: unknown) => {
      console.warn("[Bill snapshot] could not drop the paid table's snapshot", err);
    });
  }
}

/** The payment replay alone; a failure to read the queue reaches the caller. */
export const tryProcessPendingPayments = withFollowingRun(replayOnce);
