// One HTTP request through the shell's HTTP bridge: start, send, read the whole body.
import { invoke } from "../bridge";

export interface BridgeRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array | null;
  /** Milliseconds to establish the connection. */
  connectTimeout: number;
  /** Overall bound in milliseconds, enforced by the bridge. */
  timeout: number;
  /** Reply body bytes read at most; past it the bridge fails the request. */
  maxBodySize: number;
}

export interface BridgeReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

interface ReplyHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const WITHOUT_BODY = new Set([101, 103, 204, 205, 304]);

async function readBody(rid: number): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const piece = new Uint8Array(await invoke<ArrayBuffer>("plugin:http|fetch_read_body", { rid }));
    // Each piece ends in a flag byte: 0 after body data, a lone 1 at the end.
    if (piece.length === 0 || piece[piece.length - 1] === 1) break;
    const data = piece.subarray(0, piece.length - 1);
    chunks.push(data);
    total += data.length;
  }
  const body = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    body.set(chunk, offset);
    offset += chunk.length;
  }
  return body;
}

export async function bridgeFetch(request: BridgeRequest): Promise<BridgeReply> {
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: {
      method: request.method,
      url: request.url,
      headers: request.headers,
      data: request.body ? Array.from(request.body) : null,
      connectTimeout: request.connectTimeout,
      timeout: request.timeout,
      maxBodySize: request.maxBodySize,
    },
  });
  const head = await invoke<ReplyHead>("plugin:http|fetch_send", { rid });
  const body = WITHOUT_BODY.has(head.status) ? new Uint8Array(0) : await readBody(head.rid);
  const headers = Array.isArray(head.headers) ? head.headers : [];
  return { status: head.status, statusText: head.statusText, url: head.url, headers, body };
}
