// Calls through the real program's bridge that more than one benchmark times.
import type { ServerResponse } from "node:http";

import type { Till } from "./till.js";

/** A reply whose head goes at once and whose body a while later: what bodyReadsWaiting reads. */
export function answerLate(res: ServerResponse): void {
  res.writeHead(200, { "Content-Type": "text/plain" });
  res.flushHeaders();
  setTimeout(() => res.end("late"), 300);
}

/**
 * How many body reads the program lets wait at once, as the page keeps them: four, or one for a
 * build that refuses a read while another waits. `url` is answered by answerLate.
 */
export async function bodyReadsWaiting(till: Till, url: string): Promise<number> {
  const refused = await till.page.evaluate(async (url) => {
    const w = window as unknown as {
      __PELMORA_INTERNALS__: { invoke(cmd: string, args?: object): Promise<unknown> };
    };
    const invoke = w.__PELMORA_INTERNALS__.invoke;
    const rid = await invoke("plugin:http|fetch", {
      clientConfig: { method: "GET", url, headers: [], data: null },
    });
    const head = (await invoke("plugin:http|fetch_send", { rid })) as { rid: number };
    const reads = [0, 1].map(() =>
      invoke("plugin:http|fetch_read_body", { rid: head.rid }).then(
        () => false,
        (error) => String(error).includes("already waiting"),
      ),
    );
    const outcome = (await Promise.all(reads)).some(Boolean);
    await invoke("plugin:http|fetch_cancel", { rid: head.rid }).catch(() => undefined);
    return outcome;
  }, url);
  return refused ? 1 : 4;
}

export type BodyRead =
  | { ok: true; ms: number; served: boolean; length: number; text?: string; bytes?: number[] }
  | { ok: false; ms: number; error: string };

/**
 * One whole body through the HTTP bridge as the page reads it: a whole read first, answered with
 * a small body flagged whole, or with an address; then the text streamed there, and a read that
 * says whether that text is the body or the body follows in pieces. From a build that answers
 * the whole read with a piece, the rest in pieces. Pieces are read with `waiting` reads waiting
 * at once, text pieces joined sixteen at a time. `served` says whether the streamed text was the
 * body; the body's text or bytes come back when `give` asks for them, its text's length always.
 */
export async function bodyThroughBridge(
  till: Till,
  url: string,
  maxBodySize: number,
  { waiting, give }: { waiting: number; give?: "text" | "bytes" },
): Promise<BodyRead> {
  return till.page.evaluate(readBodyInPage, { url, maxBodySize, waiting, give });
}

export interface BodyReadArgs {
  url: string;
  maxBodySize: number;
  waiting: number;
  give?: "text" | "bytes";
}

/** What bodyThroughBridge runs in the page: self-contained, to be evaluated there. */
export async function readBodyInPage({
  url,
  maxBodySize,
  waiting,
  give,
}: BodyReadArgs): Promise<BodyRead> {
  const w = window as unknown as {
    __PELMORA_INTERNALS__: {
      invoke(cmd: string, args?: object, options?: object): Promise<unknown>;
    };
  };
  const invoke = w.__PELMORA_INTERNALS__.invoke;
  const t = performance.now();
  const streamed = (address: string) =>
    new Promise<string>((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("GET", address);
      request.responseType = "text";
      request.onload = () =>
        request.status === 200
          ? resolve(request.response as string)
          : reject(`status ${request.status}`);
      request.onerror = () => reject("the streamed body could not be read");
      request.send();
    });
  try {
    const rid = await invoke("plugin:http|fetch", {
      clientConfig: { method: "GET", url, headers: [], data: null, maxBodySize },
    });
    const head = (await invoke("plugin:http|fetch_send", { rid })) as { rid: number };
    const read = (whole: boolean) => {
      const piece = invoke(
        "plugin:http|fetch_read_body",
        { rid: head.rid, whole },
        { textAnswer: true },
      ) as Promise<string | ArrayBuffer | { url: string }>;
      piece.catch(() => undefined);
      return piece;
    };
    let first = await read(true);
    let body: string | Uint8Array = "";
    let isServed = false;
    if (typeof first === "object" && first !== null && "url" in first) {
      const text = await streamed(first.url);
      first = await read(false);
      isServed =
        typeof first === "string" ? first === "\u0001" : (first as ArrayBuffer).byteLength === 1;
      if (isServed) body = text;
    }
    const firstPiece = typeof first === "string" ? first : new Uint8Array(first as ArrayBuffer);
    const cameWhole = !isServed && firstPiece.at(-1) === (typeof first === "string" ? "\u0002" : 2);
    if (cameWhole) body = firstPiece.slice(0, -1);
    if (!isServed && !cameWhole) {
      const ahead = [first, ...Array.from({ length: waiting - 1 }, () => read(false))];
      const parts: (string | Uint8Array)[] = [];
      let texts: string[] = [];
      const joinTexts = () => {
        if (texts.length) parts.push(texts.join(""));
        texts = [];
      };
      for (;;) {
        const answer = (await ahead.shift()!) as string | ArrayBuffer;
        const piece = typeof answer === "string" ? answer : new Uint8Array(answer);
        const flag = typeof piece === "string" ? piece.charCodeAt(piece.length - 1) : piece.at(-1);
        if (piece.length === 0 || flag === 1) break;
        if (typeof piece === "string") {
          texts.push(piece.slice(0, -1));
          if (texts.length === 16) joinTexts();
        } else {
          joinTexts();
          parts.push(piece.subarray(0, -1));
        }
        ahead.push(read(false));
      }
      joinTexts();
      if (parts.every((p) => typeof p === "string")) {
        body = parts.join("");
      } else {
        const encoder = new TextEncoder();
        const bytes = parts.map((p) => (typeof p === "string" ? encoder.encode(p) : p));
        body = new Uint8Array(bytes.reduce((n, p) => n + p.length, 0));
        bytes.reduce((offset, p) => ((body as Uint8Array).set(p, offset), offset + p.length), 0);
      }
    }
    const ms = performance.now() - t;
    const text = typeof body === "string" ? body : new TextDecoder().decode(body);
    const bytes = () => (typeof body === "string" ? new TextEncoder().encode(body) : body);
    return {
      ok: true as const,
      ms,
      served: isServed,
      length: text.length,
      ...(give === "text" ? { text } : {}),
      ...(give === "bytes" ? { bytes: [...bytes()] } : {}),
    };
  } catch (error) {
    return { ok: false as const, ms: performance.now() - t, error: String(error) };
  }
}
