// Whether the billing server answered the last call, and a signal when it answers again after a
// call that got no reply: what was done while it was out of reach is replayed then, not only when
// the network reports a connection (the server may be down while the network stays up).

let outOfReach = false;
const listeners = new Set<() => void>();

/** Records the outcome of one server call: `answered` is false when no reply came at all. */
export function noteServerCall(answered: boolean): void {
  if (!answered) {
    outOfReach = true;
    return;
  }
  if (!outOfReach) return;
  outOfReach = false;
  for (const listener of listeners) listener();
}

export function onServerAnswersAgain(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
