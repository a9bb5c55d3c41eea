import { describe, expect, it } from "vitest";
import type { Bill } from "../types";
import { computeBillTotals } from "./billMath";
import {
  buildBillPreviewText,
  buildLocalKotText,
  buildOfflineBillText,
  money,
  plain,
  wholeRupees,
} from "./printedTexts";

const patioBill: Bill = {
  table: { id: 4, table_number: "4", name: "Patio" },
  line_items: [
    {
      order_id: 1,
      order_item_id: 1,
      order_no: "A",
      item_name: "Masala Dosa",
      quantity: 2,
      price: 120,
      subtotal: 240,
    },
    {
      order_id: 1,
      order_item_id: 2,
      order_no: "A",
      item_name: "Lime Soda (Large)",
      quantity: 1,
      price: 60,
      subtotal: 60,
    },
  ],
  grand_total: 300,
};

describe("worked texts", () => {
  it("offline bill of table 4 with a 10 % discount and 300 in cash", () => {
    const t = computeBillTotals(300, 10, "percentage");
    const text = buildOfflineBillText(patioBill, "cash", 300, 16, {
      subtotal: 300,
      discount: t.discount,
      taxable: t.taxable,
      sgst: t.sgst,
      cgst: t.cgst,
      grandTotal: t.grandTotal,
      customerName: "",
      customerPhone: "",
      orderType: "dine_in",
    });
    expect(text).toBe(
      "\n================================\n*** BILL (OFFLINE) ***\nOrder type: Dine In\nTable 4 Patio\n" +
        "--------------------------------\n2 x Masala Dosa\n    ₹240.00\n1 x Lime Soda (Large)\n    ₹60.00\n" +
        "--------------------------------\nSubtotal: ₹300.00\nDiscount: −₹30.00\n" +
        "Taxable (after discount): ₹270.00\nSGST 2.5%: ₹6.75\nCGST 2.5%: ₹6.75\n" +
        "--------------------------------\nTOTAL: ₹283.50\nMethod: cash\nPAID: ₹300.00\nCHANGE: ₹16\n\n",
    );
  });

  it("local KOT of the same lines", () => {
    const text = buildLocalKotText("Patio", "dine_in", [
      { name: "Masala Dosa", qty: 2, price: 120 },
      { name: "Lime Soda (Large)", qty: 1, price: 60 },
    ]);
    expect(text).toBe(
      "\n*** KOT (LOCAL) ***\nOrder: Dine In\nTable: Patio\n---------------------\n" +
        "2 x Masala Dosa\n    @ ₹120 ea\n1 x Lime Soda (Large)\n    @ ₹60 ea\n" +
        "---------------------\nFire when ready.\n\n",
    );
  });

  it("bill preview of a takeaway order with the placeholder table", () => {
    const text = buildBillPreviewText({
      order_type: "takeaway",
      table: { id: 0, table_number: "—", name: "Takeaway" },
      line_items: [
        {
          order_id: 9,
          order_item_id: 1,
          order_no: "T1",
          item_name: "Veg Thali",
          quantity: 1,
          price: 180,
          subtotal: 180,
        },
      ],
      grand_total: 189,
    });
    expect(text).toBe(
      "\n*** BILL PREVIEW ***\nOrder: Takeaway\nRef: Takeaway\n---------------------\n" +
        "1 x Veg Thali\n    ₹180.00\n---------------------\nTOTAL: ₹189.00\n\n",
    );
  });
});

describe("variations", () => {
  it.each([
    [
      "empty header has no rule",
      { restaurant_billing: { name: "", phone: null } },
      "\n*** BILL PREVIEW ***\nOrder: Dine In\nTable  \n",
    ],
    [
      "header lines and rule",
      {
        restaurant_billing: { name: "Pelmora", address: "1 Road", phone: "99", gst_number: "GST1" },
        table: { id: 1, table_number: "1", name: "A" },
      },
      "\nPelmora\n1 Road\nPhone: 99\nGSTIN: GST1\n================================\n*** BILL PREVIEW ***\nOrder: Dine In\nTable 1 A\n",
    ],
    ["dine-in table without number", { table: { id: 3, name: "Garden" } }, "Table  Garden\n"],
    [
      "takeaway with a real table number",
      { order_type: "takeaway", table: { id: 2, table_number: "7", name: "Bar" } },
      "Order: Takeaway\nTable 7 Bar\n",
    ],
    [
      "delivery without a name",
      { order_type: "delivery", table: { id: 0, table_number: "—", name: "" } },
      "Ref: Delivery\n",
    ],
    ["unknown order type", { order_type: "catering" }, "Order: catering\nRef: catering\n"],
    ["text total", { grand_total: "99.999" }, "TOTAL: ₹100.00\n\n"],
  ])("preview: %s", (_name, bill, fragment) => {
    expect(buildBillPreviewText(bill as Bill)).toContain(fragment);
  });

  it("offline bill: header rule always, customer lines when given, no discount line without one", () => {
    const t = computeBillTotals(97, 12.5, "percentage");
    const totals = {
      subtotal: 97,
      ...t,
      customerName: "Asha",
      customerPhone: "",
      orderType: "party",
    };
    const text = buildOfflineBillText(
      { table: { id: 1, table_number: "1", name: "A" } },
      "digital_wallet",
      100,
      9.5,
      totals,
    );
    expect(text).toContain(
      "\n================================\n*** BILL (OFFLINE) ***\nOrder type: party\nTable 1 A\nCustomer: Asha\n---",
    );
    expect(text).toContain("Discount: −₹12.13\nTaxable (after discount): ₹84.88\n");
    expect(text).toContain("Method: digital_wallet\nPAID: ₹100.00\nCHANGE: ₹10\n\n");
    const noDiscount = buildOfflineBillText({}, "cash", 10, 0, {
      ...totals,
      discount: 0,
      customerName: "",
      customerPhone: "98",
    });
    expect(noDiscount).not.toContain("Discount");
    expect(noDiscount).toContain("Table  \nMobile: 98\n");
  });

  it("KOT for a takeaway reference and a fractional price", () => {
    expect(buildLocalKotText("Order 12", "takeaway", [{ name: "Idli", qty: 3, price: 99.5 }])).toBe(
      "\n*** KOT (LOCAL) ***\nOrder: Takeaway\nRef: Order 12\n---------------------\n3 x Idli\n    @ ₹99.5 ea\n---------------------\nFire when ready.\n\n",
    );
  });

  it.each([
    [money, 240, "240.00"],
    [money, 12.125, "12.13"],
    [money, 1234.5, "1234.50"],
    [money, "abc", "0.00"],
    [wholeRupees, 16, "16"],
    [wholeRupees, 15.2, "16"],
    [plain, 2, "2"],
    [plain, 99.5, "99.5"],
    [plain, "2.50", "2.50"],
  ] as [(v: never) => string, unknown, string][])("%o(%j) is %j", (format, value, expected) => {
    expect(format(value as never)).toBe(expected);
  });

  it("uses line feeds only", () => {
    expect(buildBillPreviewText(patioBill)).not.toContain("\r");
  });
});
