import { describe, expect, it } from "vitest";
import type { Bill } from "../types";
import { amountDue, billSubtotal, changeDue, computeBillTotals, toTwoDecimals } from "./billMath";

describe("computeBillTotals", () => {
  it.each([
    // subtotal, discount, type, discount, taxable, tax, sgst, cgst, grand, due
    [525, 0, "fixed", 0, 525, 26.25, 13.13, 13.12, 551.25, 552],
    [23, 0, "fixed", 0, 23, 1.15, 0.57, 0.58, 24.15, 25],
    [100, 0, "fixed", 0, 100, 5, 2.5, 2.5, 105, 105],
    [525, 10, "percentage", 52.5, 472.5, 23.63, 11.82, 11.81, 496.13, 497],
    [97, 12.5, "percentage", 12.125, 84.875, 4.24, 2.12, 2.12, 89.12, 90],
    [200, 150, "percentage", 200, 0, 0, 0, 0, 0, 0],
    [200, 250, "fixed", 200, 0, 0, 0, 0, 0, 0],
    [200, -20, "fixed", 0, 200, 10, 5, 5, 210, 210],
    [200, "20", "fixed", 20, 180, 9, 4.5, 4.5, 189, 189],
    [200, "abc", "percentage", 0, 200, 10, 5, 5, 210, 210],
    [0, 10, "fixed", 0, 0, 0, 0, 0, 0, 0],
    [-5, 0, "fixed", -5, 0, 0, 0, 0, 0, 0],
  ] as const)(
    "%d with discount %j (%s)",
    (subtotal, input, type, discount, taxable, taxAmount, sgst, cgst, grandTotal, due) => {
      const totals = computeBillTotals(subtotal, input, type);
      expect(totals).toEqual({ discount, taxable, taxAmount, sgst, cgst, grandTotal });
      expect(amountDue(totals.grandTotal)).toBe(due);
      expect(totals.sgst + totals.cgst).toBeCloseTo(totals.taxAmount, 10);
    },
  );

  it("rounds halves towards positive infinity in double precision", () => {
    expect(toTwoDecimals(25.625)).toBe(25.63);
    expect(toTwoDecimals(-0.125)).toBe(-0.12);
    expect(toTwoDecimals(1.005)).toBe(1); // 1.005 is just below the half as a double
  });

  it("computes the change unrounded and never below zero", () => {
    expect(changeDue(600, 497)).toBe(103);
    expect(changeDue(497.5, 497)).toBe(0.5);
    expect(changeDue(400, 497)).toBe(0);
  });
});

describe("billSubtotal", () => {
  const lines = (...subtotals: unknown[]) =>
    subtotals.map((subtotal) => ({ subtotal })) as unknown as Bill["line_items"];
  it.each([
    ["subtotal 0 with lines of 120", { subtotal: 0, line_items: lines(100, "20.00") }, 120],
    ["no subtotal and no lines", {}, 0],
    ["negative subtotal without lines", { subtotal: -5 }, -5],
    ["subtotal as text", { subtotal: "250.50" }, 250.5],
    ["empty text subtotal, lines", { subtotal: "", line_items: lines(7, "x") }, 7],
    ["null subtotal, no lines", { subtotal: null }, 0],
    ["text that is no number", { subtotal: "n/a" }, 0],
    ["positive subtotal wins over lines", { subtotal: 50, line_items: lines(70) }, 50],
    ["no bill", null, 0],
  ])("%s", (_name, bill, expected) => {
    expect(billSubtotal(bill as Bill | null)).toBe(expected);
  });
});
