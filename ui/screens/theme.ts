// The colour theme: read from the settings store and set on the document element.
import { SettingsStore } from "../settings";

export type Theme = "light" | "dark";

/** The stored theme as the document takes it: any text but "light" gives the dark look. */
export function storedThemeAttribute(): string {
  return SettingsStore.get("theme") || "dark";
}

/** The stored theme as a choice of the settings screen. */
export function storedThemeChoice(): Theme {
  return SettingsStore.get("theme") === "light" ? "light" : "dark";
}

export function applyTheme(theme: string): void {
  document.documentElement.setAttribute("data-theme", theme);
}
