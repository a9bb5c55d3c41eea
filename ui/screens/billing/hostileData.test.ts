// Names from the server and the cashier's notes on their way to the printer, through the page's
// print function and a recording stand-in for the host's print command.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installTestShell } from "../../data/testShell";
import { SettingsStore } from "../../settings";
import type { Bill, CartLine } from "../../types";
import { buildLocalKotText, buildOfflineBillText } from "../../bills/printedTexts";

const printed: { text: string; printer: string | null }[] = [];
let printBill: typeof import("./billActions").printBill;
let kotLines: typeof import("../../money/batches").kotLines;
let printThermal: typeof import("../../bills/print").printThermal;
let removeShell: () => void;

beforeAll(async () => {
  // The settings are also kept in kot.db, which this stand-in has not got.
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  removeShell = installTestShell({
    print_thermal: (p) => {
      printed.push(p as { text: string; printer: string | null });
      return null;
    },
  });
  ({ printBill } = await import("./billActions"));
  ({ kotLines } = await import("../../money/batches"));
  ({ printThermal } = await import("../../bills/print"));
  SettingsStore.set("printer_name", "counter");
});
afterAll(() => {
  removeShell();
  vi.restoreAllMocks();
});
beforeEach(() => {
  printed.length = 0;
});

// Each hostile name and the text it must leave on its printed line.
const HOSTILE_NAMES: [string, string, string][] = [
  ["cash-drawer kick", "Dal\x1bp\x00\x19\xfaFry", "Dalp\xfaFry"],
  ["paper cut", "Naan\x1dV\x01", "NaanV"],
  ["printer reset", "\x1b@Soup", "@Soup"],
  ["NUL and BEL", "Ti\x00kka\x07", "Tikka"],
  ["bare CR", "Lassi\rTOTAL", "Lassi TOTAL"],
  ["forged receipt line", "Tea\r\nTOTAL PAID: ₹0.00", "Tea  TOTAL PAID: ₹0.00"],
  ["tab and line feed", "Veg\tBiryani\nHalf", "Veg Biryani Half"],
  ["DEL and C1 controls", "Rai\x7fta\x85\x9b", "Raita"],
  ["direction override", "\u202eDosa\u202c", "Dosa"],
  ["direction isolates", "\u2066Idli\u2069\u2067x\u2068", "Idlix"],
  ["embeddings", "\u202aVada\u202b\u202d", "Vada"],
];

/** Every byte the printer gets: a line feed is the only control byte. */
function expectOnlyLineFeeds(text: string) {
  const controls = [...Buffer.from(text, "utf8")].filter(
    (b) => (b < 0x20 && b !== 0x0a) || b === 0x7f,
  );
  expect(controls).toEqual([]);
  expect(text).not.toMatch(/[\u0080-\u009f\u202a-\u202e\u2066-\u2069]/);
}

const cartLine = (name: string, note?: string): CartLine => ({
  id: 5,
  category_id: 1,
  name,
  price: 120,
  image: null,
  thumbnail_url: null,
  sort_order: null,
  quantity: 2,
  cartKey: "i5",
  ...(note === undefined ? {} : { note }),
});

describe("hostile data on printed texts", () => {
  it.each(HOSTILE_NAMES)("local KOT: %s", async (_name, hostile, shown) => {
    const lines = kotLines([cartLine(hostile, hostile)]);
    await printThermal(buildLocalKotText(hostile, "dine_in", lines));
    expect(printed).toEqual([
      {
        printer: "counter",
        text:
          `\n*** KOT (LOCAL) ***\nOrder: Dine In\nTable: ${shown}\n---------------------\n` +
          `2 x ${shown}\n    @ ₹120 ea\n    Note: ${shown}\n` +
          "---------------------\nFire when ready.\n\n",
      },
    ]);
    expectOnlyLineFeeds(printed[0].text);
  });

  it.each(HOSTILE_NAMES)("bill preview: %s", async (_name, hostile, shown) => {
    const bill: Bill = {
      offline: true,
      order_type: "dine_in",
      restaurant_billing: { name: hostile, address: hostile, phone: hostile, gst_number: hostile },
      table: { id: 4, table_number: hostile, name: hostile },
      line_items: [
        {
          order_id: "offline-1",
          order_item_id: 1,
          order_no: "1",
          item_name: hostile,
          quantity: hostile,
          price: 120,
          subtotal: 240,
        },
      ],
      grand_total: 252,
    };
    expect(await printBill({ bill, billOffline: true, serverOrderId: null, tableId: 4 })).toBe(
      true,
    );
    expect(printed.map((p) => p.text)).toEqual([
      `\n${shown}\n${shown}\nPhone: ${shown}\nGSTIN: ${shown}\n================================\n` +
        `*** BILL PREVIEW ***\nOrder: Dine In\nTable ${shown} ${shown}\n---------------------\n` +
        `${shown} x ${shown}\n    ₹240.00\n---------------------\nTOTAL: ₹252.00\n\n`,
    ]);
    expectOnlyLineFeeds(printed[0].text);
  });

  it("offline bill: customer fields and an unknown order type are cleaned too", () => {
    const text = buildOfflineBillText(
      { table: { id: 1, table_number: "1", name: "A" } },
      "cash",
      10,
      0,
      {
        subtotal: 10,
        discount: 0,
        taxable: 10,
        sgst: 0.25,
        cgst: 0.25,
        grandTotal: 10.5,
        customerName: "Asha\r\nPAID IN FULL",
        customerPhone: "98\x1bp\x00",
        orderType: "\u202eparty\x1d",
      },
    );
    expect(text).toContain(
      "Order type: party\nTable 1 A\nCustomer: Asha  PAID IN FULL\nMobile: 98p\n",
    );
    expectOnlyLineFeeds(text);
  });

  it("the server's own texts are printed as sent", async () => {
    const serverText = "\x1b@KOT #4\r\n1 x Tea\n\x1dV\x00";
    await printThermal(serverText);
    expect(printed.map((p) => p.text)).toEqual([serverText]);
  });

  it("a note of blanks prints no note line; no note, none either", () => {
    const text = buildLocalKotText(
      "Patio",
      "dine_in",
      kotLines([cartLine("Tea", "   "), { ...cartLine("Soup"), cartKey: "i6" }]),
    );
    expect(text).not.toContain("Note");
  });
});
