// Hands a printed text to the host's thermal printer command.
import { invoke } from "../bridge";
import { SettingsStore } from "../settings";

/** The printer a print goes to: the one given, else the one named in the settings; null for none. */
export function chosenPrinter(printerName?: string | null): string | null {
  return printerName || SettingsStore.get("printer_name") || null;
}

/** Prints on the given printer, else the one named in the settings (read at every print). */
export async function printThermal(text: string, printerName?: string | null): Promise<true> {
  const printer = chosenPrinter(printerName);
  try {
    await invoke("print_thermal", { text, printer });
    return true;
  } catch (err) {
    console.error("Printing failed:", err);
    throw err;
  }
}
