import { describe, expect, it } from "vitest";
import {
  buildLocalSummaryRecord,
  formatFigure,
  formatTurnaround,
  kotTone,
  orderBadge,
} from "./summaryRecord";

describe("local summary record", () => {
  it("lists every open batch in the given order with its table id, pending time and zero cash", () => {
    const record = buildLocalSummaryRecord({
      pending_sync_total: 1234.5,
      unsynced_order_count: 3,
      orders: [
        {
          id: "offline-1700000000003",
          order_no: "00000003",
          table_id: 7,
          grand_total: 500,
          status: "pending",
        },
        {
          id: "offline-1700000000002",
          order_no: "00000002",
          table_id: null,
          grand_total: 434.5,
          status: "pending",
        },
        {
          id: "offline-1700000000001",
          order_no: "00000001",
          table_id: 0,
          grand_total: 300,
          status: "paid",
        },
      ],
    });
    expect(record).toEqual({
      today_total_sale: 1234.5,
      cash_in_drawer: 0,
      non_cash_payments: 0,
      table_turnaround_avg_minutes: null,
      kots: [],
      orders: [
        {
          id: 900000,
          order_no: "00000003",
          order_type: "dine_in",
          table_name: "Table #7",
          status: "pending",
          grand_total: 500,
          created_at_human: "Pending sync",
        },
        {
          id: 900001,
          order_no: "00000002",
          order_type: "dine_in",
          table_name: "—",
          status: "pending",
          grand_total: 434.5,
          created_at_human: "Pending sync",
        },
        {
          id: 900002,
          order_no: "00000001",
          order_type: "dine_in",
          table_name: "—",
          status: "paid",
          grand_total: 300,
          created_at_human: "Pending sync",
        },
      ],
    });
  });
});

describe("summary figures", () => {
  it.each([
    [0, "₹0"],
    [null, "₹0"],
    [undefined, "₹0"],
    [12345.678, `₹${(12345.678).toLocaleString()}`],
    ["1,234.50", "₹1,234.50"],
  ])("money %j reads %s", (value, text) => {
    expect(formatFigure(value)).toBe(text);
  });

  it("groups digits and drops trailing zeros in the default locale", () => {
    expect(formatFigure(1500.1)).toBe(`₹${new Intl.NumberFormat().format(1500.1)}`);
    expect(formatFigure(2.5)).not.toMatch(/2\.50/);
  });

  it.each([
    [0, "N/A"],
    [null, "N/A"],
    [undefined, "N/A"],
    [42, "42m"],
    [12.5, "12.5m"],
  ])("turnaround %j reads %s", (value, text) => {
    expect(formatTurnaround(value)).toBe(text);
  });

  it("takes the tile's last two characters of a numeric order number as text", () => {
    expect(orderBadge(1207)).toBe("07");
    expect(orderBadge("ORD-0042")).toBe("42");
    expect(orderBadge("7")).toBe("7");
  });

  it.each([
    ["ordered", "ordered"],
    ["served", "served"],
    ["", "other"],
    ["cancelled", "other"],
    ["Served", "other"],
  ])("KOT status %j has the %s tone", (status, tone) => {
    expect(kotTone(status)).toBe(tone);
  });
});
