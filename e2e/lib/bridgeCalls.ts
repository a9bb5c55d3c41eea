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

/**
 * One whole body through the HTTP bridge as the page reads it (to text), with `waiting` reads
 * waiting at once and pieces that are UTF-8 taken as text; ms, or the error.
 */
export async function bodyThroughBridge(
  till: Till,
  url: string,
  maxBodySize: number,
  waiting: number,
) {
  return till.page.evaluate(
    async ({ url, maxBodySize, waiting }) => {
      const w = window as unknown as {
        __PELMORA_INTERNALS__: {
          invoke(cmd: string, args?: object, options?: object): Promise<unknown>;
        };
      };
      const invoke = w.__PELMORA_INTERNALS__.invoke;
      const t = performance.now();
      try {
        const rid = await invoke("plugin:http|fetch", {
          clientConfig: { method: "GET", url, headers: [], data: null, maxBodySize },
        });
        const head = (await invoke("plugin:http|fetch_send", { rid })) as { rid: number };
        const read = () => {
          const piece = invoke(
            "plugin:http|fetch_read_body",
            { rid: head.rid },
            { textAnswer: true },
          ) as Promise<string | ArrayBuffer>;
          piece.catch(() => undefined);
          return piece;
        };
        const ahead = Array.from({ length: waiting }, read);
        // Text pieces are joined sixteen at a time, as the page does.
        const parts: (string | Uint8Array)[] = [];
        let texts: string[] = [];
        const joinTexts = () => {
          if (texts.length) parts.push(texts.join(""));
          texts = [];
        };
        for (;;) {
          const answer = await ahead.shift()!;
          const piece = typeof answer === "string" ? answer : new Uint8Array(answer);
          const flag =
            typeof piece === "string" ? piece.charCodeAt(piece.length - 1) : piece.at(-1);
          if (piece.length === 0 || flag === 1) break;
          if (typeof piece === "string") {
            texts.push(piece.slice(0, -1));
            if (texts.length === 16) joinTexts();
          } else {
            joinTexts();
            parts.push(piece.subarray(0, -1));
          }
          ahead.push(read());
        }
        joinTexts();
        let text: string;
        if (parts.every((p) => typeof p === "string")) {
          text = parts.join("");
        } else {
          const encoder = new TextEncoder();
          const bytes = parts.map((p) => (typeof p === "string" ? encoder.encode(p) : p));
          const body = new Uint8Array(bytes.reduce((n, p) => n + p.length, 0));
          bytes.reduce((offset, p) => (body.set(p, offset), offset + p.length), 0);
          text = new TextDecoder().decode(body);
        }
        return { ms: performance.now() - t, bytes: text.length };
      } catch (error) {
        return { ms: performance.now() - t, error: String(error) };
      }
    },
    { url, maxBodySize, waiting },
  );
}
