// One till's own line to the billing server: a loopback proxy that injects that till's faults and
// keeps that till's request log, so two tills on one server fail independently.
import {
  createServer,
  request as httpRequest,
  Agent,
  type IncomingHttpHeaders,
  type IncomingMessage,
  type ServerResponse,
} from "node:http";
import type { AddressInfo } from "node:net";

import type { FaultSpec, RecordedRequest } from "../harness.js";
import { registerStop } from "../lib/cleanup.js";
import { sleep } from "../lib/processes.js";

export interface TillLine {
  /** What the till is given as its server address. */
  url: string;
  addFault(fault: FaultSpec): Promise<number>;
  clearFaults(): Promise<void>;
  /** This till's requests under /api/ since the last clear, faulted ones included. */
  requests(): Promise<RecordedRequest[]>;
  clearRequests(): Promise<void>;
  /** Every request so far that the server answered but whose reply never reached the till. */
  inDoubt(): RecordedRequest[];
  stop(): Promise<void>;
}

const EXTENSIONS_HEADER = "x-pelmora-extensions";
// Hop-by-hop headers belong to each of the two connections, not to the request.
const HOP_BY_HOP = new Set(["connection", "keep-alive", "transfer-encoding", "content-length"]);

/** `*` stands for any run of characters, "/" included; everything else matches itself. */
export function globMatch(pattern: string, text: string): boolean {
  const escaped = pattern.replace(/[.+?^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*");
  return new RegExp(`^${escaped}$`, "s").test(text);
}

interface Armed extends FaultSpec {
  id: number;
  remaining: number;
}

function endToEnd(headers: IncomingHttpHeaders): Record<string, string | string[]> {
  const kept: Record<string, string | string[]> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (value !== undefined && !HOP_BY_HOP.has(name)) kept[name] = value;
  }
  return kept;
}

function readBody(stream: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    stream.on("data", (chunk: Buffer) => chunks.push(chunk));
    stream.on("end", () => resolve(Buffer.concat(chunks)));
    stream.on("error", reject);
  });
}

export async function startTillLine(serverUrl: string): Promise<TillLine> {
  const upstream = new URL(serverUrl);
  const agent = new Agent({ keepAlive: true });
  let faults: Armed[] = [];
  let nextId = 1;
  let log: RecordedRequest[] = [];
  const doubts: RecordedRequest[] = [];
  // A fault reply shows the extensions the server last showed, as the server's own do.
  let lastExtensions: string | undefined;
  let released: () => void = () => undefined;
  let release = new Promise<void>((resolve) => (released = resolve));
  let stopping = false;
  let stopped: () => void = () => undefined;
  const stop = new Promise<void>((resolve) => (stopped = resolve));

  const take = (method: string, path: string): Armed | undefined => {
    const fault = faults.find(
      (f) =>
        f.remaining !== 0 &&
        globMatch(f.path, path) &&
        (f.method === undefined || f.method === method),
    );
    if (fault && fault.remaining > 0) fault.remaining -= 1;
    return fault;
  };

  /** The server's reply, or null when it could not be reached. */
  const forward = (req: IncomingMessage, body: Buffer) =>
    new Promise<{ status: number; headers: IncomingHttpHeaders; body: Buffer } | null>(
      (resolve) => {
        const out = httpRequest(
          {
            host: upstream.hostname,
            port: upstream.port,
            method: req.method,
            path: req.url,
            headers: { ...endToEnd(req.headers), "content-length": String(body.length) },
            agent,
          },
          (reply) => {
            readBody(reply).then(
              (replyBody) =>
                resolve({
                  status: reply.statusCode ?? 502,
                  headers: reply.headers,
                  body: replyBody,
                }),
              () => resolve(null),
            );
          },
        );
        out.on("error", () => resolve(null));
        out.end(body);
      },
    );

  const relay = async (
    req: IncomingMessage,
    res: ServerResponse,
    entry: RecordedRequest,
    body: Buffer,
    drop: boolean,
  ) => {
    const reply = await forward(req, body);
    if (reply === null) return void res.socket?.destroy();
    // Killed, given up after its bound, or dropped here: the till cannot know what the server did.
    if (drop || res.destroyed || !res.socket || res.socket.destroyed) {
      doubts.push(entry);
      return void res.socket?.destroy();
    }
    res.on("close", () => {
      if (!res.writableFinished) doubts.push(entry);
    });
    const shown = reply.headers[EXTENSIONS_HEADER];
    if (req.url?.startsWith("/api/"))
      lastExtensions = typeof shown === "string" ? shown : undefined;
    res.writeHead(reply.status, {
      ...endToEnd(reply.headers),
      "content-length": String(reply.body.length),
    });
    res.end(reply.body);
  };

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const body = await readBody(req);
    const url = new URL(req.url ?? "/", "http://proxy");
    const headers: Record<string, string> = {};
    for (const [name, value] of Object.entries(req.headers)) {
      if (value !== undefined) headers[name] = Array.isArray(value) ? value.join(", ") : value;
    }
    const fault = take(req.method ?? "", url.pathname);
    const entry: RecordedRequest = {
      method: req.method ?? "",
      path: url.pathname,
      query: url.search.slice(1),
      headers,
      body: body.toString("utf8"),
      served: !fault || fault.mode === "delay" || fault.mode === "drop_reply",
    };
    if (url.pathname.startsWith("/api/")) log.push(entry);
    switch (fault?.mode) {
      case undefined:
        return relay(req, res, entry, body, false);
      case "status": {
        const text =
          fault.raw_body ?? JSON.stringify(fault.body ?? { message: "Service unavailable" });
        const headers: Record<string, string> = {
          "content-type": fault.raw_body
            ? "text/html; charset=utf-8"
            : "application/json; charset=utf-8",
          "content-length": String(Buffer.byteLength(text)),
        };
        if (lastExtensions) headers[EXTENSIONS_HEADER] = lastExtensions;
        res.writeHead(fault.status ?? 503, headers);
        return void res.end(text);
      }
      case "close":
        return void res.socket?.destroy();
      case "hang":
        await release;
        return void res.socket?.destroy();
      case "delay":
        // The server acts after the delay even when the till has given up or the faults are off.
        await Promise.race([sleep(fault.delay_ms ?? 0), stop]);
        if (stopping) return void res.socket?.destroy();
        return relay(req, res, entry, body, false);
      case "drop_reply":
        return relay(req, res, entry, body, true);
    }
  };

  const server = createServer((req, res) => {
    req.on("error", () => undefined);
    res.on("error", () => undefined);
    handle(req, res).catch(() => res.socket?.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    addFault: async (fault) => {
      const id = nextId++;
      faults.push({ ...fault, id, remaining: fault.count ?? -1 });
      return id;
    },
    clearFaults: async () => {
      faults = [];
      released();
      release = new Promise<void>((resolve) => (released = resolve));
    },
    requests: async () => [...log],
    clearRequests: async () => {
      log = [];
    },
    inDoubt: () => [...doubts],
    stop: registerStop(async () => {
      stopping = true;
      faults = [];
      released();
      stopped();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      agent.destroy();
    }),
  };
}
