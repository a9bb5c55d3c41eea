// The page's persistent settings in local storage; the sign-in token is never kept here.

export type SettingsKey = "api_base" | "user" | "theme" | "printer_name";

const KEYS: readonly SettingsKey[] = ["api_base", "user", "theme", "printer_name"];

function checkedKey(key: SettingsKey): SettingsKey {
  // Callers outside the type system (tests, plain JS) must not widen what is stored.
  if (!KEYS.includes(key)) throw new Error(`Unknown settings key: ${String(key)}`);
  return key;
}

export const SettingsStore = {
  get(key: SettingsKey): string | null {
    return localStorage.getItem(checkedKey(key));
  },
  set(key: SettingsKey, value: string): void {
    localStorage.setItem(checkedKey(key), value);
  },
  remove(key: SettingsKey): void {
    localStorage.removeItem(checkedKey(key));
  },
};
