// The page's binding to the desktop shell: command calls and asset URLs.

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** A byte answer that is whole UTF-8 comes as that text instead of an ArrayBuffer. */
  textAnswer?: boolean;
}

interface ShellInternals {
  invoke(cmd: string, payload?: object | Uint8Array, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    __PELMORA_INTERNALS__?: ShellInternals;
  }
}

/** True when the page runs inside the desktop shell, which always injects its bridge object. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__PELMORA_INTERNALS__ !== undefined;
}

/**
 * Calls a host command. The payload is JSON arguments or the raw bytes of a body;
 * failures arrive as the host's plain error text.
 */
export function invoke<T = unknown>(
  cmd: string,
  payload?: object | Uint8Array,
  options?: InvokeOptions,
): Promise<T> {
  const internals = typeof window !== "undefined" ? window.__PELMORA_INTERNALS__ : undefined;
  if (!internals) {
    return Promise.reject(`Command ${cmd} needs the desktop shell`);
  }
  return internals.invoke(cmd, payload, options) as Promise<T>;
}

/** The asset-protocol URL that serves a local file by its absolute path. */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
