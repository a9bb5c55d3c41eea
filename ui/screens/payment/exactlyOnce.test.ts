import { beforeAll, describe, expect, it } from "vitest";
import { localDb } from "../../data/localDb";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";
import type { CartLine } from "../../types";
import { newCartLine } from "../billing/cart";

let sync: typeof import("../../server/sync");
let bills: typeof import("../../bills/billLoader");
let batches: typeof import("../billing/placeOrder");

const DOSA = 5; // ₹120, ₹126 with tax
const TABLE = 1;

async function cartOf(itemId: number): Promise<CartLine[]> {
  const item = (await localDb.getItems()).find((i) => i.id === itemId)!;
  return [newCartLine(item)];
}

async function confirm(itemId: number) {
  return batches.submitBatch({
    mode: "table",
    tableId: TABLE,
    tableName: "Window 1",
    cart: await cartOf(itemId),
  });
}

describe.skipIf(!demoServerAvailable)("money exactly once against the demo server", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    sync = await import("../../server/sync");
    bills = await import("../../bills/billLoader");
    batches = await import("../billing/placeOrder");
  });

  const serverDown = () =>
    shell.server.fault({ path: "/api/*", count: -1, mode: "status", status: 503 });
  const serverBack = () => shell.server.control("DELETE", "/__test/faults");

  it("a batch whose reply was lost counts once in the bill, online and from the snapshot", async () => {
    await sync.syncData();
    await serverDown();
    expect((await confirm(DOSA)).kind).toBe("queued");
    await serverBack();
    await shell.server.fault({
      path: "/api/billing/orders",
      method: "POST",
      count: 1,
      mode: "drop_reply",
    });
    await sync.pushPendingOrders();
    expect(await localDb.getUnsyncedOrders()).toHaveLength(1);
    expect((await shell.server.state()).orders).toHaveLength(1);

    const online = await bills.loadTableBill(TABLE);
    expect(online).toMatchObject({ offline: false, subtotal: 120, grand_total: 126 });
    expect(online.line_items).toHaveLength(1);
    await serverDown();
    const fromSnapshot = await bills.loadTableBill(TABLE);
    expect(fromSnapshot).toMatchObject({ offline: true, subtotal: 120, grand_total: 126 });
    expect(fromSnapshot.line_items).toHaveLength(1);
  });
});
