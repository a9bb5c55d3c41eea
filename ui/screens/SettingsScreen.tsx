// The settings tab: colour theme (applied and stored at once) and the receipt printer's name.
import { useEffect, useRef, useState } from "react";
import { CheckCircle, Moon, Printer, Save, Sun } from "lucide-react";
import { SettingsStore } from "../settings";
import { applyTheme, storedThemeChoice, type Theme } from "./theme";

const SAVED_NOTICE_MS = 2000;

function ThemeChoice({ theme, onChange }: { theme: Theme; onChange: (theme: Theme) => void }) {
  const part =
    "flex items-center gap-1.5 rounded-xl px-3 py-2.5 text-xs font-black uppercase tracking-widest transition-all";
  const inactive = "text-[var(--text-muted)] hover:text-[var(--text-main)]";
  return (
    <div className="flex shrink-0 rounded-2xl border border-[var(--border-main)] bg-[var(--bg-input)] p-1">
      <button
        type="button"
        aria-pressed={theme === "light"}
        onClick={() => onChange("light")}
        className={`${part} ${theme === "light" ? "bg-white text-slate-900 shadow-lg" : inactive}`}
      >
        <Sun size={18} /> Light
      </button>
      <button
        type="button"
        aria-pressed={theme === "dark"}
        onClick={() => onChange("dark")}
        className={`${part} ${theme === "dark" ? "bg-blue-600 text-white shadow-lg shadow-blue-600/30" : inactive}`}
      >
        <Moon size={18} /> Dark
      </button>
    </div>
  );
}

function Code({ children }: { children: string }) {
  return <code className="rounded bg-blue-500/10 px-1 font-mono">{children}</code>;
}

export function SettingsScreen() {
  const [theme, setTheme] = useState<Theme>(storedThemeChoice);
  const [printerName, setPrinterName] = useState(() => SettingsStore.get("printer_name") ?? "");
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    applyTheme(theme);
    SettingsStore.set("theme", theme);
  }, [theme]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const savePrinterName = () => {
    SettingsStore.set("printer_name", printerName);
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
  };

  return (
    <div className="mx-auto max-w-2xl">
      <h1 className="text-3xl font-black text-[var(--text-main)]">Settings</h1>
      <p className="mt-1 text-[var(--text-muted)]">Configure your application preferences.</p>

      <section className="glass-card mt-8 flex flex-col gap-4 rounded-3xl p-6 md:flex-row md:items-center md:justify-between">
        <div>
          <h2 className="text-lg font-bold uppercase tracking-wider text-[var(--text-main)]">
            Appearance
          </h2>
          <p className="text-sm text-[var(--text-muted)]">Switch between light and dark themes.</p>
        </div>
        <ThemeChoice theme={theme} onChange={setTheme} />
      </section>

      <section className="glass-card mt-6 space-y-5 rounded-3xl p-6">
        <div className="flex items-center gap-4">
          <div className="flex h-12 w-12 items-center justify-center rounded-2xl bg-blue-600/10 text-blue-500">
            <Printer size={24} />
          </div>
          <div>
            <h2 className="text-lg font-bold uppercase tracking-wider text-[var(--text-main)]">
              Thermal Printer
            </h2>
            <p className="text-sm text-[var(--text-muted)]">Configure the system printer name.</p>
          </div>
        </div>
        <div className="space-y-2">
          <label
            htmlFor="settings-printer-name"
            className="block text-[10px] font-black uppercase tracking-[2px] text-[var(--text-muted)]"
          >
            Printer Name (CUPS/lp/Windows Name)
          </label>
          <input
            id="settings-printer-name"
            type="text"
            value={printerName}
            placeholder="e.g. POS-58, XP-80"
            onChange={(event) => setPrinterName(event.target.value)}
            className="w-full rounded-2xl border border-[var(--border-main)] bg-[var(--bg-input)] px-5 py-4 text-lg font-bold text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600"
          />
        </div>
        <button
          type="button"
          onClick={savePrinterName}
          className="flex w-full items-center justify-center gap-2 rounded-2xl bg-blue-600 py-4 text-sm font-black uppercase tracking-[2px] text-white transition-colors hover:bg-blue-700"
        >
          {saved ? (
            <>
              <CheckCircle size={18} /> Settings Saved
            </>
          ) : (
            <>
              <Save size={18} /> Save Configuration
            </>
          )}
        </button>
      </section>

      <div className="mt-6 space-y-2 rounded-3xl border border-blue-500/10 bg-blue-500/5 p-6 text-sm text-blue-300 light:text-blue-800">
        <p>
          <strong>Linux/macOS Tip:</strong> Run <Code>lpstat -p</Code> to find your printer name.
        </p>
        <p>
          <strong>Windows Tip:</strong> Open &quot;Printers &amp; Scanners&quot; in Settings. Use
          the exact name shown (e.g., <Code>XP-80</Code>). For best results, use the{" "}
          <em>&quot;Generic / Text Only&quot;</em> driver.
        </p>
      </div>
    </div>
  );
}
