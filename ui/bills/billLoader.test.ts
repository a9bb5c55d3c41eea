import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "../data/connection";
import { localDb } from "../data/localDb";
import { createSqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell } from "../data/testShell";
import { createHttpTestBinding } from "../server/httpTestBinding";
import { SettingsStore } from "../settings";

// Scripted bills over loopback HTTP; path -> [status, body].
const replies = new Map<string, [number, unknown]>();
let server: http.Server;
let base: string;
let loader: typeof import("./billLoader") & typeof import("../money/tableBill");
const printed: { text: string; printer: string | null }[] = [];
let printerAnswer: string | null = null;

beforeAll(async () => {
  server = http.createServer((req, res) => {
    const [status, body] = replies.get(req.url ?? "") ?? [404, { message: "Not found" }];
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  vi.spyOn(console, "log").mockImplementation(() => {});
  const sql = await createSqlTestBinding();
  installTestShell({
    ...sql.handlers,
    ...createHttpTestBinding().handlers,
    print_thermal: (p) => {
      printed.push(p as { text: string; printer: string | null });
      if (printerAnswer) throw printerAnswer;
      return null;
    },
  });
  loader = { ...(await import("./billLoader")), ...(await import("../money/tableBill")) };
});

afterAll(() => {
  server.close();
  resetConnectionForTests();
  vi.restoreAllMocks();
});

beforeEach(() => {
  replies.clear();
  SettingsStore.set("api_base", base);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("loadTableBill", () => {
  it("merges the server bill with local batches and keeps it as the snapshot", async () => {
    await localDb.syncTables([
      { id: 8, table_number: "8", name: null, capacity: 2, location: null, status: null },
    ]);
    await localDb.saveOrder({ local_id: "offline-1700000000008", table_id: 8, total_amount: 40 }, [
      { item_id: 1, quantity: 2, price: 20 },
    ]);
    const serverBill = {
      subtotal: 100,
      grand_total: 105,
      tax_amount: 5,
      line_items: [{ order_id: 3, item_name: "Dal", subtotal: 100 }],
    };
    replies.set("/api/billing/tables/8/bill", [200, serverBill]);
    const bill = await loader.loadTableBill(8, "Eight");
    expect(bill).toMatchObject({
      offline: false,
      grand_total: 145,
      subtotal: 140,
      table: { id: 8, table_number: "8", name: "Eight" },
    });
    expect(bill.line_items!.map((l) => l.order_id)).toEqual([3, "offline-1700000000008"]);
    expect(await localDb.getBillSnapshot(8)).toEqual(serverBill);

    // Server gone: the snapshot and the local batch, marked offline.
    replies.set("/api/billing/tables/8/bill", [503, { message: "Service unavailable" }]);
    const offline = await loader.loadTableBill(8);
    expect(offline).toMatchObject({
      offline: true,
      grand_total: 145,
      table: { id: 8, table_number: "8", name: undefined },
    });
    expect(console.warn).toHaveBeenCalledWith(
      "Billing API unavailable, using saved server bill + local batches:",
      expect.objectContaining({ message: "Service unavailable" }),
    );
  });

  it("gives the empty offline bill of an uncached table without a snapshot", async () => {
    SettingsStore.set("api_base", "http://127.0.0.1:1");
    const bill = await loader.loadTableBill(77, "Terrace");
    expect(bill).toMatchObject({
      offline: true,
      line_items: [],
      subtotal: 0,
      grand_total: 0,
      table: { id: 77, table_number: "77", name: "Terrace" },
    });
  });
});

describe("loadOrderBill", () => {
  it.each([
    [
      { order: { id: 5, order_type: "delivery" } },
      "delivery",
      { id: 0, table_number: "—", name: "Delivery" },
    ],
    [{ order_type: "dine_in" }, "dine_in", { id: 0, table_number: "—", name: "Takeaway" }],
    [{}, "takeaway", { id: 0, table_number: "—", name: "Takeaway" }],
    [
      { order_type: "", table: { id: 2, table_number: "2", name: "B" } },
      "",
      { id: 2, table_number: "2", name: "B" },
    ],
  ])("%j resolves its type and table", async (reply, orderType, table) => {
    replies.set("/api/billing/orders/5/bill", [200, reply]);
    const bill = await loader.loadOrderBill(5);
    expect(bill.order_type).toBe(orderType);
    expect(bill.table).toEqual(table);
    expect(bill.offline).toBeUndefined();
  });

  it("passes a failure on", async () => {
    await expect(loader.loadOrderBill(6)).rejects.toMatchObject({ message: "Not found" });
  });
});

describe("printThermal", () => {
  it("uses the given printer, else the stored one read afresh, else null", async () => {
    const { printThermal } = await import("./print");
    SettingsStore.remove("printer_name");
    printerAnswer = "Printer name is required on Windows";
    await expect(printThermal("x")).rejects.toBe(printerAnswer);
    expect(console.error).toHaveBeenCalledWith("Printing failed:", printerAnswer);
    printerAnswer = null;
    SettingsStore.set("printer_name", "Counter");
    await expect(printThermal("y")).resolves.toBe(true);
    SettingsStore.set("printer_name", "Kitchen");
    await printThermal("z");
    await printThermal("w", "Bar");
    expect(printed.map((p) => p.printer)).toEqual([null, "Counter", "Kitchen", "Bar"]);
    expect(printed[1].text).toBe("y");
  });
});
