// Calls through the real program's bridge that more than one benchmark times.
import type { Till } from "./till.js";

/** One whole body through the HTTP bridge as the page reads it (to text); ms, or the error. */
export async function bodyThroughBridge(till: Till, url: string, maxBodySize: number) {
  return till.page.evaluate(
    async ({ url, maxBodySize }) => {
      const w = window as unknown as {
        __PELMORA_INTERNALS__: { invoke(cmd: string, args?: object): Promise<unknown> };
      };
      const invoke = w.__PELMORA_INTERNALS__.invoke;
      const t = performance.now();
      try {
        const rid = await invoke("plugin:http|fetch", {
          clientConfig: { method: "GET", url, headers: [], data: null, maxBodySize },
        });
        const head = (await invoke("plugin:http|fetch_send", { rid })) as { rid: number };
        const chunks: Uint8Array[] = [];
        for (;;) {
          const piece = new Uint8Array(
            (await invoke("plugin:http|fetch_read_body", { rid: head.rid })) as ArrayBuffer,
          );
          if (piece.length === 0 || piece[piece.length - 1] === 1) break;
          chunks.push(piece.subarray(0, piece.length - 1));
        }
        const body = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
        let offset = 0;
        for (const chunk of chunks) {
          body.set(chunk, offset);
          offset += chunk.length;
        }
        const text = new TextDecoder().decode(body);
        return { ms: performance.now() - t, bytes: text.length };
      } catch (error) {
        return { ms: performance.now() - t, error: String(error) };
      }
    },
    { url, maxBodySize },
  );
}
