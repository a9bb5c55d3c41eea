// Hands a printed text to the host's thermal printer command.

export async function printThermal(_text: string, _printerName?: string | null): Promise<true> {
  throw new Error("not implemented");
}
