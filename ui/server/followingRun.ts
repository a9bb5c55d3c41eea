// One run at a time of a page-wide job, where a caller must see everything done before its call.

/**
 * Wraps `job` so that one run goes at a time. A caller that finds a run under way gets the run
 * after it, shared by every caller arriving meanwhile: joining the running one is not enough,
 * since it may have read its input before the call.
 */
export function withFollowingRun(job: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let following: Promise<void> | null = null;
  const start = (): Promise<void> => {
    const run = job().finally(() => {
      running = null;
    });
    running = run;
    return run;
  };
  return () => {
    if (running === null) return start();
    const after = () => {
      following = null;
      // A run started by someone else since then also started after this call.
      return running ?? start();
    };
    following ??= running.then(after, after);
    return following;
  };
}
