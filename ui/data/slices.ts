// Work over long lists a slice at a time, the page's other work running between the slices: a
// menu of tens of thousands of items, prepared at once, held the page for half a second.

/** Items per slice: each takes a millisecond or two. */
export const SLICE_ITEMS = 2000;

/**
 * Resolves once the page has had a turn at its other work. A message, not a timer: a timer would
 * wait at least a millisecond, and four once nested.
 */
export function otherWorkFirst(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Calls `step` with each index below `count`, in order, a slice at a time. */
export async function forEachInSlices(count: number, step: (index: number) => void): Promise<void> {
  for (let from = 0; from < count; from += SLICE_ITEMS) {
    if (from > 0) await otherWorkFirst();
    const to = Math.min(count, from + SLICE_ITEMS);
    for (let index = from; index < to; index++) step(index);
  }
}
