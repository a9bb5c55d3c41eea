// Test stand-in for the shell's injected bridge object: routes commands to in-process handlers.

export type CommandHandler = (
  payload: unknown,
  options?: { headers?: Record<string, string> },
) => unknown;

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
        payload instanceof Uint8Array || payload === undefined
          ? payload
          : JSON.parse(JSON.stringify(payload));
      try {
        return await handler(wire, options);
      } catch (err) {
        throw typeof err === "string" ? err : String((err as Error)?.message ?? err);
      }
    },
  };
  return () => {
    delete window.__PELMORA_INTERNALS__;
  };
}
