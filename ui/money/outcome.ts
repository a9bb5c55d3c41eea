// Whether a failed request may still have been carried out by the server.

// The bridges' texts for a request that went out and got no answer: the overall bound ran out,
// or the connection ended before a reply (the test bridge's texts too).
const NO_ANSWER =
  /operation timed out|request timed out|empty reply|socket hang up|connection reset|recv failure/i;

/** True when the server may have acted on the request although no answer says so. */
export function outcomeUnknown(err: unknown): boolean {
  // A reply, even a refusal, says what happened.
  if ((err as { response?: unknown } | null)?.response !== undefined) return false;
  const text = typeof err === "string" ? err : String((err as Error | null)?.message ?? err);
  return NO_ANSWER.test(text);
}
