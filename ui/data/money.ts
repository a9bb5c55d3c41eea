// Number reading and paise rounding shared by the local bills and the bill arithmetic.

/** Multiply by 100, round halves towards +infinity, divide by 100 (double precision). */
export function toTwoDecimals(value: number): number {
  return Math.round(value * 100) / 100;
}

/** A number stays itself, a text holding a number becomes it, anything else gives 0. */
export function asNumber(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "string") {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}
