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

/** What the host answers a whole read with when it streams the body: where the page reads it. */
interface StreamedBody {
  url: string;
}

/** A piece as it crosses: text when it is UTF-8, else bytes; its last byte is its flag. */
type Crossing = string | ArrayBuffer;
type Read = (whole: boolean) => Promise<Crossing | StreamedBody>;

// After body data; alone, at the end; after a body that came whole in one piece.
const MORE = 0;
const END = 1;
const WHOLE = 2;

function isStreamed(answer: Crossing | StreamedBody): answer is StreamedBody {
  return typeof answer === "object" && "url" in answer;
}

function pieceOf(answer: Crossing): string | Uint8Array {
  return typeof answer === "string" ? answer : new Uint8Array(answer);
}

function flagOf(piece: string | Uint8Array): number | undefined {
  return typeof piece === "string" ? piece.charCodeAt(piece.length - 1) : piece.at(-1);
}

function dataOf(piece: string | Uint8Array): ReplyBody {
  return typeof piece === "string" ? piece.slice(0, -1) : piece.subarray(0, -1);
}

// Pieces that are text are kept as they came.
async function readPieces(read: Read, first: Crossing): Promise<ReplyBody> {
  const ahead = [first, ...Array.from({ length: READS_AHEAD - 1 }, () => read(false))];
  const pieces = new BodyPieces();
  for (;;) {
    const piece = pieceOf((await ahead.shift()!) as Crossing);
    if (flagOf(piece) !== MORE) break;
    pieces.add(dataOf(piece));
    ahead.push(read(false));
  }
  return pieces.body();
}

function readText(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", url);
    request.responseType = "text";
    request.onload = () =>
      request.status === 200 ? resolve(request.response as string) : reject();
    request.onerror = () => reject();
    request.send();
  });
}

// Once the page has read the stream, the next read says how it went: the end marker when the
// text read is the body; else the body again in pieces (it was not text that the web view reads
// unchanged); or the failure.
async function readStreamed(read: Read, url: string): Promise<ReplyBody> {
  const text = await readText(url).catch(() => null);
  const after = (await read(false)) as Crossing;
  const told = pieceOf(after);
  if (told.length !== 1 || flagOf(told) !== END) return readPieces(read, after);
  if (text === null) throw "the reply body could not be read from the host";
  return text;
}

// The first read asks for the body whole. A body that has all arrived within one piece comes at
// once; a longer one the host streams to an address of the page's own origin as it arrives,
// which the web view reads far faster than messages of the channel. A host that cannot stream
// answers with the first piece.
async function readBody(rid: number): Promise<ReplyBody> {
  const read: Read = (whole) => {
    const answer = invoke<Crossing | StreamedBody>(
      "plugin:http|fetch_read_body",
      { rid, whole },
      { textAnswer: true },
    );
    // The reads sent past the end or a failure are answered too, and nobody waits for them.
    answer.catch(() => undefined);
    return answer;
  };
  const first = await read(true);
  if (isStreamed(first)) return readStreamed(read, first.url);
  const piece = pieceOf(first);
  return flagOf(piece) === WHOLE ? dataOf(piece) : readPieces(read, first);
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
