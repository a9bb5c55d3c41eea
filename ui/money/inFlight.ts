// Batches a screen still owns: a live submission under way, or a takeaway or delivery screen that
// may try its batch again. The outbox push and the withdrawal of failed batches leave them alone.

// Counted, because a screen's hold and its submissions overlap.
const holds = new Map<string, number>();

/** Call before posting a batch live, or when a screen takes its batch id. */
export function markInFlight(localId: string): void {
  holds.set(localId, (holds.get(localId) ?? 0) + 1);
}

/** Call once for every `markInFlight`, whatever the outcome (use `finally`). */
export function clearInFlight(localId: string): void {
  const left = (holds.get(localId) ?? 0) - 1;
  if (left > 0) holds.set(localId, left);
  else holds.delete(localId);
}

export function isInFlight(localId: string): boolean {
  return holds.has(localId);
}
