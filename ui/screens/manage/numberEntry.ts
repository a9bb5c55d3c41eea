// Reads the text of a number field the way the management forms store it.

/** The integer at the start of the entry; none (sent as null) when the field holds no number. */
export function readWholeNumber(text: string): number | null {
  const value = parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}

/** The decimal number at the start of the entry; none when the field holds no number. */
export function readDecimal(text: string): number | null {
  const value = parseFloat(text);
  return Number.isNaN(value) ? null : value;
}

/** The text a number field shows for a stored value; an absent number shows as an empty field. */
export function numberFieldText(value: number | string | null | undefined): string {
  return value == null || (typeof value === "number" && Number.isNaN(value)) ? "" : String(value);
}
