// One HTTP request through the shell's HTTP bridge: start, send, read the whole body.
import { invoke } from "../bridge";
import { BodyPieces, type ReplyBody } from "./replyBody";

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
  body: ReplyBody;
}

interface ReplyHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const WITHOUT_BODY = new Set([101, 103, 204, 205, 304]);
// Reads waiting at the host together: the fixed cost of each crossing overlaps the others'.
const READS_AHEAD = 4;

// Each piece ends in a flag: 0 after body data, a lone 1 at the end. A piece that is UTF-8
// comes as text, which is kept as it came.
async function readBody(rid: number): Promise<ReplyBody> {
  const read = () => {
    const piece = invoke<string | ArrayBuffer>(
      "plugin:http|fetch_read_body",
      { rid },
      { textAnswer: true },
    );
    // The reads sent past the end or a failure are answered too, and nobody waits for them.
    piece.catch(() => undefined);
    return piece;
  };
  const ahead = Array.from({ length: READS_AHEAD }, read);
  const pieces = new BodyPieces();
  for (;;) {
    const answer = await ahead.shift()!;
    const piece = typeof answer === "string" ? answer : new Uint8Array(answer);
    const flag = typeof piece === "string" ? piece.charCodeAt(piece.length - 1) : piece.at(-1);
    if (piece.length === 0 || flag === 1) break;
    pieces.add(typeof piece === "string" ? piece.slice(0, -1) : piece.subarray(0, -1));
    ahead.push(read());
  }
  return pieces.body();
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
  const body = WITHOUT_BODY.has(head.status) ? "" : await readBody(head.rid);
  const headers = Array.isArray(head.headers) ? head.headers : [];
  return { status: head.status, statusText: head.statusText, url: head.url, headers, body };
}
