// A loopback address that the page calls through its own HTTP bridge to say how far it has got,
// for the stretches when no DevTools connection is there to ask it.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

export interface Beacon {
  /** The address the page calls, with `/start` or `/end` after it. */
  url: string;
  /** Resolves when the page has called `/end`, or fails after `timeoutMs`. */
  ended(timeoutMs: number): Promise<void>;
  close(): Promise<void>;
}

/**
 * `/start` is answered once `mayStart` has resolved, just after `onStart`; `/end` at once, just
 * after `onEnd`. Both answer 204, which the bridge reads no body of.
 */
export async function startBeacon(
  mayStart: Promise<void>,
  { onStart, onEnd }: { onStart?: () => void; onEnd?: () => void },
): Promise<Beacon> {
  let end!: () => void;
  const endHeard = new Promise<void>((resolve) => (end = resolve));
  const server = createServer((req, res) => {
    if (req.url === "/start") {
      void mayStart.then(() => {
        onStart?.();
        res.writeHead(204).end();
      });
    } else if (req.url === "/end") {
      onEnd?.();
      res.writeHead(204).end();
      end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    ended: (timeoutMs) =>
      new Promise<void>((resolve, reject) => {
        const timer = setTimeout(
          () => reject(new Error(`the page did not end its work within ${timeoutMs} ms`)),
          timeoutMs,
        );
        void endHeard.then(() => {
          clearTimeout(timer);
          resolve();
        });
      }),
    close: () => {
      server.closeAllConnections();
      return new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
