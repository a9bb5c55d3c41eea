// Test HTTP bridge over Node's http client, with the bridge's contract: request ids and flag bytes.
import http from "node:http";
import type { CommandHandler } from "../data/testShell";

interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: number[] | null;
  connectTimeout?: number;
  timeout?: number;
}

interface Pending {
  config: ClientConfig;
  chunks: Buffer[];
  ended: boolean;
  failed: string | null;
  wake: (() => void) | null;
  /** The read before the latest, settled. */
  reading: Promise<unknown>;
}

export interface HttpTestBinding {
  handlers: Record<string, CommandHandler>;
  /** Every clientConfig the page sent, in order. */
  requests: ClientConfig[];
}

export function createHttpTestBinding(): HttpTestBinding {
  const pending = new Map<number, Pending>();
  const requests: ClientConfig[] = [];
  let nextRid = 1;

  const send = (entry: Pending, rid: number) =>
    new Promise<object>((resolve, reject) => {
      const { config } = entry;
      const url = new URL(config.url);
      if (url.protocol !== "http:")
        return reject(`url not allowed on the configured scope: ${config.url}`);
      const req = http.request(url, {
        method: config.method,
        headers: Object.fromEntries(config.headers),
        timeout: config.connectTimeout,
        agent: false,
      });
      const overall = setTimeout(
        () => req.destroy(new Error("request timed out")),
        config.timeout ?? 30000,
      );
      req.on("socket", (socket) => {
        socket.once("connect", () => req.setTimeout(0));
      });
      req.on("timeout", () => req.destroy(new Error("connection timed out")));
      req.on("error", (err) => {
        clearTimeout(overall);
        entry.failed = `error sending request for url (${config.url}): ${err.message}`;
        entry.wake?.();
        reject(entry.failed);
      });
      req.on("response", (res) => {
        res.on("data", (chunk: Buffer) => {
          entry.chunks.push(chunk);
          entry.wake?.();
        });
        res.on("end", () => {
          clearTimeout(overall);
          entry.ended = true;
          entry.wake?.();
        });
        resolve({
          status: res.statusCode,
          statusText: res.statusMessage ?? "",
          url: config.url,
          headers: Object.entries(res.headers).map(([k, v]) => [k, String(v)]),
          rid,
        });
      });
      if (config.data) req.write(Buffer.from(config.data));
      req.end();
    });

  const readPiece = async (rid: number, entry: Pending): Promise<ArrayBuffer> => {
    while (entry.chunks.length === 0 && !entry.ended && !entry.failed) {
      await new Promise<void>((wake) => (entry.wake = wake));
      entry.wake = null;
    }
    if (entry.failed) throw entry.failed;
    const chunk = entry.chunks.shift();
    if (!chunk) {
      pending.delete(rid);
      return new Uint8Array([1]).buffer;
    }
    const piece = new Uint8Array(chunk.length + 1);
    piece.set(chunk, 0);
    piece[chunk.length] = 0;
    return piece.buffer;
  };

  // Reads waiting together are answered in the order they came; those past the end get the end.
  const readBody = (rid: number): Promise<ArrayBuffer> => {
    const entry = pending.get(rid);
    if (!entry) return Promise.reject("resource id invalid");
    const piece = entry.reading.then(() => readPiece(rid, entry));
    entry.reading = piece.catch(() => undefined);
    return piece;
  };

  return {
    requests,
    handlers: {
      "plugin:http|fetch": (p) => {
        const config = (p as { clientConfig: ClientConfig }).clientConfig;
        requests.push(config);
        const rid = nextRid++;
        pending.set(rid, {
          config,
          chunks: [],
          ended: false,
          failed: null,
          wake: null,
          reading: Promise.resolve(),
        });
        return rid;
      },
      "plugin:http|fetch_send": (p) => {
        const rid = (p as { rid: number }).rid;
        const entry = pending.get(rid);
        if (!entry) throw "resource id invalid";
        return send(entry, rid);
      },
      "plugin:http|fetch_read_body": (p) => readBody((p as { rid: number }).rid),
      "plugin:http|fetch_cancel": () => null,
      "plugin:http|fetch_cancel_body": () => null,
    },
  };
}
