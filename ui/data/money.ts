// Number reading and paise rounding shared by the local bills and the bill arithmetic, and the
// rule for amounts the page takes in from outside.

/** Rupees no price or batch at one counter comes near; an amount above it is a fault in the data. */
export const MAX_AMOUNT = 10_000_000;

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

/**
 * An amount of rupees as the page may store, show, sum and send it: a finite number from 0 to
 * `MAX_AMOUNT`, given as a number or as a text holding one. Anything else is null, for the
 * caller to leave out.
 */
export function usableAmount(value: unknown): number | null {
  const n =
    typeof value === "number"
      ? value
      : typeof value === "string" && value.trim() !== ""
        ? Number(value)
        : NaN;
  return Number.isFinite(n) && n >= 0 && n <= MAX_AMOUNT ? n : null;
}
