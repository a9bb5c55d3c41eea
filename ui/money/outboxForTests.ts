// Batches put straight into a test's outbox, as a confirmation saves them.
import { localDb } from "../data/localDb";

let stamp = 1700000000000;

/** A batch of two portions at ₹50 of `itemId`; a table batch is dine-in, else takeaway. */
export async function queueBatch(tableId: number | null, itemId = 5, note: string | null = null) {
  const localId = `offline-${stamp++}`;
  await localDb.saveOrder(
    {
      local_id: localId,
      table_id: tableId,
      total_amount: 100,
      order_type: tableId ? "dine_in" : "takeaway",
    },
    [{ item_id: itemId, quantity: 2, price: 50, note }],
  );
  return localId;
}
