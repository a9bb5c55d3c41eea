// Test stand-in for the shell's injected bridge object: routes commands to in-process handlers.
import type { InvokeOptions } from "../bridge";

export type CommandHandler = (payload: unknown, options?: InvokeOptions) => unknown;

// Byte answers that are UTF-8 cross the channel as text; asked for, that text is the answer.
function asTheChannelGives(answer: unknown, options?: InvokeOptions): unknown {
  if (!options?.textAnswer || !(answer instanceof ArrayBuffer)) return answer;
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(answer);
  } catch {
    return answer;
  }
}

/**
 * Installs `window.__PELMORA_INTERNALS__` over the given handlers.
 * Object payloads travel through JSON as they do over the real channel; failures reject with
 * plain text.
 */
export function installTestShell(handlers: Record<string, CommandHandler>): () => void {
  window.__PELMORA_INTERNALS__ = {
    async invoke(cmd, payload, options) {
      const handler = handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      const wire =
        ArrayBuffer.isView(payload) || payload === undefined
          ? payload
          : JSON.parse(JSON.stringify(payload));
      try {
        return asTheChannelGives(await handler(wire, options), options);
      } catch (err) {
        throw typeof err === "string" ? err : String((err as Error)?.message ?? err);
      }
    },
  };
  return () => {
    delete window.__PELMORA_INTERNALS__;
  };
}
