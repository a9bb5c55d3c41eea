// The sign-in token: kept in the host's protected store, with the page's copy for request headers.
import { invoke, isDesktopShell } from "../bridge";

let token: string | null = null;

// A bridge error text should never carry the token, but it is never logged if it does.
function safeText(err: unknown, secret: string | null): string {
  const text = String((err as Error)?.message ?? err);
  return secret ? text.split(secret).join("***") : text;
}

/** The token the HTTP client sends, read afresh for every request. */
export function getAuthToken(): string | null {
  return token;
}

/** Reads the protected entry at start; a store that cannot be reached counts as no sign-in. */
export async function readStoredToken(): Promise<string | null> {
  if (!isDesktopShell()) return token;
  try {
    const stored = await invoke<string | null>("plugin:secret|get_token", {});
    token = typeof stored === "string" && stored !== "" ? stored : null;
  } catch (err) {
    console.warn("[Auth] Could not read the stored sign-in:", safeText(err, null));
    token = null;
  }
  return token;
}

/** Without a reachable store the token lives in memory for this run only, never in the clear. */
export async function storeToken(value: string): Promise<void> {
  token = value;
  if (!isDesktopShell()) return;
  try {
    await invoke("plugin:secret|set_token", { token: value });
  } catch (err) {
    console.warn(
      "[Auth] Token store unavailable; the sign-in lasts for this run only:",
      safeText(err, value),
    );
  }
}

export async function removeStoredToken(): Promise<void> {
  token = null;
  if (!isDesktopShell()) return;
  try {
    await invoke("plugin:secret|delete_token", {});
  } catch (err) {
    console.warn("[Auth] Could not remove the stored sign-in:", safeText(err, null));
  }
}
