// One step at a time per table between a batch's post and its marking, and a bill's two reads.

const tails = new Map<number, Promise<unknown>>();

/**
 * Runs `job` once every earlier job of the table has ended. A bill reads the server and then the
 * outbox; a post marked synced between the two would leave the batch in neither, so the post and
 * its marking go as one step.
 */
export function underTableLock<T>(
  tableId: number | null | undefined,
  job: () => Promise<T>,
): Promise<T> {
  if (tableId === null || tableId === undefined) return job();
  const before = tails.get(tableId) ?? Promise.resolve();
  const run = before.then(job, job);
  const tail = run.catch(() => {});
  tails.set(tableId, tail);
  void tail.then(() => {
    if (tails.get(tableId) === tail) tails.delete(tableId);
  });
  return run;
}
