import { describe, expect, it } from "vitest";
import type { Bill } from "../types";
import { withoutPaidOrders } from "./billOrders";

describe("withoutPaidOrders", () => {
  const paid = { orderIds: new Set([1]), localIds: new Set(["offline-7"]) };
  const line = (order_id: number, subtotal: unknown) => ({ order_id, subtotal });
  const orders = [
    { id: 1, order_no: "A", grand_total: 105 },
    { id: 2, order_no: "B", grand_total: 52.5, local_id: "offline-7", installation_id: "till-b" },
    { id: 3, order_no: "C", grand_total: 52.5, local_id: "offline-7", installation_id: "till-a" },
  ];
  it.each<[string, Partial<Bill>, Partial<Bill>]>([
    [
      "drops orders named by id or by this till's local id, and shrinks the totals",
      {
        orders,
        line_items: [line(1, 100), line(2, 50), line(3, 50)] as never,
        subtotal: 200,
        tax_amount: 10,
        grand_total: 210,
      },
      { line_items: [line(2, 50)] as never, subtotal: 50, tax_amount: 2.5, grand_total: 52.5 },
    ],
    [
      "keeps going past a null line",
      {
        orders,
        line_items: [null, line(1, 100), line(2, 50)] as never,
        subtotal: 150,
        grand_total: 157.5,
      },
      { line_items: [null, line(2, 50)] as never, subtotal: 50, grand_total: 52.5 },
    ],
    [
      "without a subtotal, shares by the lines",
      { orders, line_items: [line(1, 100), line(2, "50")] as never, grand_total: 157.5 },
      { subtotal: 50, grand_total: 52.5 },
    ],
  ])("%s", (_name, bill, expected) => {
    expect(withoutPaidOrders(bill as Bill, paid, "till-a")).toMatchObject(expected);
  });

  it("leaves a bill with nothing paid as it is", () => {
    const bill = { orders, line_items: [line(2, 50)], subtotal: 50 } as unknown as Bill;
    expect(withoutPaidOrders(bill, paid, "till-a")).toBe(bill);
  });
});
