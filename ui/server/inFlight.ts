// Batches whose live submission is under way; the outbox push leaves them alone.

const inFlight = new Set<string>();

/** Call before posting a batch live; the push skips it until `clearInFlight`. */
export function markInFlight(localId: string): void {
  inFlight.add(localId);
}

/** Call when the live post has ended, whatever its outcome (use `finally`). */
export function clearInFlight(localId: string): void {
  inFlight.delete(localId);
}

export function isInFlight(localId: string): boolean {
  return inFlight.has(localId);
}
