// The page's persistent settings: local storage for reading at once, written through to kot.db,
// which survives a power cut that local storage (flushed seconds after a write) does not.
// The sign-in token is never kept in either.
import { localDb } from "./data/localDb";

export type SettingsKey = "api_base" | "user" | "theme" | "printer_name";

const KEYS: readonly SettingsKey[] = ["api_base", "user", "theme", "printer_name"];

function checkedKey(key: SettingsKey): SettingsKey {
  // Callers outside the type system (tests, plain JS) must not widen what is stored.
  if (!KEYS.includes(key)) throw new Error(`Unknown settings key: ${String(key)}`);
  return key;
}

// Write-throughs run one after another, so kot.db ends with the last value of every key.
let writing: Promise<void> = Promise.resolve();

function writeThrough(key: SettingsKey, write: () => Promise<void>): void {
  writing = writing.then(write).catch((err: unknown) => {
    console.error("[Settings] Could not keep " + key + " in kot.db:", err);
  });
}

export const SettingsStore = {
  get(key: SettingsKey): string | null {
    return localStorage.getItem(checkedKey(key));
  },
  set(key: SettingsKey, value: string): void {
    localStorage.setItem(checkedKey(key), value);
    writeThrough(key, () => localDb.saveSetting(key, value));
  },
  remove(key: SettingsKey): void {
    localStorage.removeItem(checkedKey(key));
    writeThrough(key, () => localDb.removeSetting(key));
  },
  /** Settles once every change made so far is in kot.db (or has failed and been logged). */
  written(): Promise<void> {
    return writing;
  },
};

/**
 * Brings local storage in line with kot.db at start. kot.db wins where it holds a key: local
 * storage may still hold an older value whose replacement never reached disk. A key only local
 * storage holds (kept before kot.db had settings) is copied into kot.db.
 */
export async function restoreSettings(): Promise<void> {
  let kept: Map<string, string>;
  try {
    kept = await localDb.getSettings();
  } catch (err) {
    console.error("[Settings] Could not read the settings kept in kot.db:", err);
    return;
  }
  for (const key of KEYS) {
    const value = kept.get(key);
    const local = localStorage.getItem(key);
    if (value !== undefined) localStorage.setItem(key, value);
    else if (local !== null) writeThrough(key, () => localDb.saveSetting(key, local));
  }
  await writing;
}
