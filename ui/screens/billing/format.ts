// Number formats of the order-taking screen and the payment dialog.

/** Shortest form that reads back as the same number; a value held as text stays as it is. */
export function plainNumber(value: number | string | null | undefined): string {
  if (typeof value === "string") return value;
  return String(value ?? 0);
}

/** The web view's default number format: digit grouping, at most three decimals. */
export function groupedNumber(value: number): string {
  return value.toLocaleString();
}
