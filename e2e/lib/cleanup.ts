// Everything a journey started, so that one afterAll hook can end it all.
type Stop = () => Promise<void>;

const running = new Set<Stop>();

/** Registers `stop`; the returned function runs it once and forgets it. */
export function registerStop(stop: Stop): Stop {
  let done: Promise<void> | undefined;
  const once = () => {
    running.delete(once);
    done ??= stop();
    return done;
  };
  running.add(once);
  return once;
}

/** Stops everything still running, newest first (the program before the servers it uses). */
export async function stopAll(): Promise<void> {
  const errors: unknown[] = [];
  for (const stop of [...running].reverse()) {
    try {
      await stop();
    } catch (err) {
      errors.push(err);
    }
  }
  if (errors.length) throw new AggregateError(errors, "Some test processes did not stop cleanly");
}
