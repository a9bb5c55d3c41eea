// Which extensions of our own a billing server shows it has, learnt from its replies' header.

/** The tokens of the `X-Pelmora-Extensions` reply header this program acts on. */
export type Extension =
  "batch-dedupe" | "bill-local-ids" | "named-payments" | "idempotency-keys" | "cancel-emptied";

const HEADER = "x-pelmora-extensions";

// By API root: the latest reply of a server decides, and a reply without the header (the
// restaurant's own server, or a proxy's error page) shows none.
const shown = new Map<string, Set<string>>();

export function noteExtensions(apiRoot: string, headers: readonly [string, string][]): void {
  const values = headers.filter(([name]) => name.toLowerCase() === HEADER).map(([, v]) => v);
  const tokens = values.flatMap((value) => value.split(",").map((token) => token.trim()));
  shown.set(apiRoot, new Set(tokens.filter((token) => token !== "")));
}

export function extensionShown(apiRoot: string, extension: Extension): boolean {
  return shown.get(apiRoot)?.has(extension) ?? false;
}

/** Test seam: a new page load knows no server yet. */
export function forgetExtensionsForTests(): void {
  shown.clear();
}
