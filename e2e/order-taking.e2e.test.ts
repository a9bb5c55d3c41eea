// Journeys of order taking and payment in the real program against the demo billing server.
import { beforeAll, describe, expect, it } from "vitest";

import {
  programsBuilt,
  signIn as signInWith,
  useJourney,
  waitUntil,
  type DemoServer,
  type Printer,
  type Till,
} from "./harness.js";

const built = programsBuilt();

type Row = Record<string, unknown>;
interface ServerState {
  orders: Row[];
  payments: Row[];
  tables: Row[];
}

let server: DemoServer;
let printer: Printer;
let till: Till;
let printed = 0;

const sql = (query: string, values: unknown[] = []) => till.select(query, values);

/** Jobs printed since the last call. */
async function newJobs(count: number): Promise<string[]> {
  const jobs = await waitUntil(
    `${count} printed job(s)`,
    async () => {
      const all = await printer.jobs();
      return all.length >= printed + count ? all : undefined;
    },
    20_000,
  );
  const fresh = jobs.slice(printed);
  printed = jobs.length;
  return fresh;
}

const page = () => till.page;
const itemCard = (name: string) => page().locator("button.glass-card", { hasText: name }).first();
const confirmButton = () => page().getByRole("button", { name: /Confirm order & KOT/i });
const onDashboard = () => page().getByText("Takeaway order").waitFor({ timeout: 20_000 });
const state = async () => (await server.state()) as unknown as ServerState;
const triggerSync = () => page().evaluate(() => window.dispatchEvent(new Event("online")));

/** Signed in with the local printer named and the menu in the local cache. */
async function signIn() {
  await signInWith(till, server).catch(async (err) => {
    await till.screenshot("order-taking-sign-in-failed");
    throw new Error(`${String(err)}\n${till.output()}`);
  });
  await page().evaluate((name) => localStorage.setItem("printer_name", name), printer.printerName);
  await waitUntil(
    "the menu in the local cache",
    async () => Number((await sql("SELECT COUNT(*) AS c FROM items"))[0].c) > 0,
    30_000,
  );
}

async function openTable(number: string) {
  await page()
    .getByRole("button", { name: new RegExp(number) })
    .first()
    .click();
  await page().getByPlaceholder("Search items...").waitFor();
}

/** Masala Dosa twice and Lime Soda (Large): 300 rupees. */
async function addDosasAndSoda(shot?: string) {
  await itemCard("Masala Dosa").click();
  await itemCard("Masala Dosa").click();
  await itemCard("Lime Soda").click();
  const picker = page().getByRole("dialog");
  await picker.getByText("Select a variant to add to order").waitFor();
  if (shot) await till.screenshot(`${shot}-variant-picker`);
  await picker.getByRole("button", { name: /Large/ }).click();
  await page().getByText("Lime Soda (Large)").waitFor();
  if (shot) await till.screenshot(`${shot}-cart`);
}

const localKot = (table: string) =>
  [
    "",
    "*** KOT (LOCAL) ***",
    "Order: Dine In",
    `Table: ${table}`,
    "---------------------",
    "2 x Masala Dosa",
    "    @ ₹120 ea",
    "1 x Lime Soda (Large)",
    "    @ ₹60 ea",
    "---------------------",
    "Fire when ready.",
    "",
    "",
  ].join("\n");

const tableId = async (number: string) =>
  Number((await sql("SELECT id FROM tables WHERE table_number = ?", [number]))[0].id);

describe.skipIf(!built)("order taking and payment", () => {
  const journey = useJourney({ printer: true, signedIn: false });
  beforeAll(async () => {
    ({ server, printer, till } = journey);
    await signIn();
  });

  it("prints the server's KOT for a dine-in batch taken online and marks it synced", async () => {
    await openTable("T-04");
    await addDosasAndSoda("order-taking");
    await confirmButton().click();
    await onDashboard();

    const [kot] = await newJobs(1);
    expect(kot).not.toContain("KOT (LOCAL)");
    const requests = await server.requests();
    expect(requests.some((r) => /^\/api\/billing\/kots\/\d+\/print$/.test(r.path))).toBe(true);
    const rows = await sql("SELECT * FROM orders WHERE table_id = ?", [await tableId("T-04")]);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ synced: 1, status: "pending" });
    const onServer = (await state()).orders.filter((o) => o.local_id === rows[0].local_id);
    expect(onServer.map((o) => o.id)).toEqual([rows[0].server_id]);
  });

  it("prints the local KOT with the server down and posts the batch once after it returns", async () => {
    await server.addFault({
      path: "/api/billing/orders*",
      method: "POST",
      mode: "close",
      count: -1,
    });
    await openTable("T-05");
    await addDosasAndSoda();
    await confirmButton().click();
    await onDashboard();

    expect(await newJobs(1)).toEqual([localKot("Patio Corner")]);
    const pending = await sql("SELECT * FROM orders WHERE synced = 0");
    expect(pending).toHaveLength(1);
    expect(pending[0]).toMatchObject({ total_amount: 300, order_type: "dine_in" });

    // The till replays the batch as soon as a call of its is answered, which may be before the
    // sync is pressed: the log is cleared while posts still fail, and only served posts count.
    await server.clearRequests();
    await server.clearFaults();
    await triggerSync();
    await waitUntil(
      "the queued batch synced",
      async () =>
        (await sql("SELECT synced FROM orders WHERE local_id = ?", [pending[0].local_id]))[0]
          .synced === 1,
      30_000,
    );
    const posts = (await server.requests()).filter(
      (r) => r.method === "POST" && r.path === "/api/billing/orders" && r.served,
    );
    expect(posts).toHaveLength(1);
    expect((await state()).orders.filter((o) => o.local_id === pending[0].local_id)).toHaveLength(
      1,
    );
  });

  it("creates a batch once when the reply to its post is lost", async () => {
    await server.addFault({
      path: "/api/billing/orders",
      method: "POST",
      mode: "drop_reply",
      count: 1,
    });
    await openTable("T-06");
    await itemCard("Masala Dosa").click();
    await confirmButton().click();
    await onDashboard();
    const [kot] = await newJobs(1);
    expect(kot).toContain("*** KOT (LOCAL) ***");
    const [row] = await sql("SELECT * FROM orders WHERE table_id = ?", [await tableId("T-06")]);

    // The next call that the server answers (the bill's or the board's reload) replays it, with
    // no press: the server answers the repeated local id with the order it made.
    await waitUntil(
      "the batch synced",
      async () =>
        (await sql("SELECT synced FROM orders WHERE local_id = ?", [row.local_id]))[0].synced === 1,
      30_000,
    );
    expect((await state()).orders.filter((o) => o.local_id === row.local_id)).toHaveLength(1);
  });

  it("lowers the outbox total when a local line is removed", async () => {
    await server.addFault({ path: "/api/*", mode: "close", count: -1 });
    await openTable("T-07");
    await itemCard("Masala Dosa").click();
    await itemCard("Masala Chai").click();
    await confirmButton().click();
    await onDashboard();
    await newJobs(1);
    const [row] = await sql("SELECT * FROM orders WHERE table_id = ?", [await tableId("T-07")]);
    expect(row.total_amount).toBe(150);

    await openTable("T-07");
    await page().getByText("OFFLINE").waitFor();
    const line = page().getByTestId("confirmed-line").filter({ hasText: "Masala Chai" });
    await line.hover();
    await line.getByRole("button", { name: /Remove/ }).click();
    expect(till.confirms().at(-1)).toBe("Remove Masala Chai?");
    await waitUntil(
      "the lowered total",
      async () =>
        (await sql("SELECT total_amount FROM orders WHERE local_id = ?", [row.local_id]))[0]
          .total_amount === 120,
      10_000,
    );
    await page().getByRole("button", { name: "Back" }).click();
    await onDashboard();
    await server.clearFaults();
  });

  it("locks a takeaway order once placed and returns after an online payment", async () => {
    await page()
      .getByRole("button", { name: /Takeaway order/i })
      .click();
    await itemCard("Masala Chai").click();
    await confirmButton().click();
    await page().getByText("KOT sent — pay to complete").waitFor({ timeout: 20_000 });
    await page().getByText("Awaiting pay").waitFor();
    expect(await page().getByPlaceholder("Search items...").count()).toBe(0);
    await till.screenshot("order-taking-locked");
    await newJobs(1);

    await page().getByRole("button", { name: "Pay" }).click();
    const dialog = page().getByRole("dialog", { name: "Final bill & payment" });
    await dialog.waitFor();
    await till.screenshot("payment-dialog");
    await dialog.locator('input[type="number"]').last().fill("100");
    await dialog.getByRole("button", { name: /Process & print bill/i }).click();
    await onDashboard();
    expect(till.alerts().at(-1)).toMatch(/^Payment successful! Change to return: ₹\d+$/);
    const [bill] = await newJobs(1);
    expect(bill.length).toBeGreaterThan(0);
    const paid = (await state()).payments.filter((p) => p.order_type === "takeaway");
    expect(paid).toHaveLength(1);
  });

  it("queues an offline table payment, prints the offline bill and settles it after reconnecting", async () => {
    // T-04 holds the 300-rupee batch of the first journey, known to the server and its snapshot.
    const id = await tableId("T-04");
    const [snapshot] = await sql("SELECT payload FROM table_bill_snapshots WHERE table_id = ?", [
      id,
    ]);
    const header = (JSON.parse(String(snapshot.payload)).restaurant_billing ?? {}) as Row;
    await server.addFault({ path: "/api/*", mode: "close", count: -1 });

    await openTable("T-04");
    await page().getByText("OFFLINE").waitFor();
    await page().getByRole("button", { name: "Pay" }).click();
    const dialog = page().getByRole("dialog", { name: "Final bill & payment" });
    await dialog.getByText(/^Offline: payment is saved on this device/).waitFor();
    await till.screenshot("payment-dialog-offline");
    await dialog.getByRole("button", { name: /Percent %/i }).click();
    await dialog.getByPlaceholder("e.g. 10 for 10%").fill("10");
    await dialog.locator('input[type="number"]').last().fill("300");
    await dialog.getByRole("button", { name: /Process & print bill/i }).click();
    await onDashboard();
    expect(till.alerts().at(-1)).toBe("Payment successful! Change to return: ₹16");

    const headerLines = [
      header.name,
      header.address,
      header.phone ? `Phone: ${header.phone}` : "",
      header.gst_number ? `GSTIN: ${header.gst_number}` : "",
    ].filter((line) => line);
    const expected = [
      "",
      ...headerLines,
      "================================",
      "*** BILL (OFFLINE) ***",
      "Order type: Dine In",
      "Table T-04 Patio",
      "--------------------------------",
      "2 x Masala Dosa",
      "    ₹240.00",
      "1 x Lime Soda (Large)",
      "    ₹60.00",
      "--------------------------------",
      "Subtotal: ₹300.00",
      "Discount: −₹30.00",
      "Taxable (after discount): ₹270.00",
      "SGST 2.5%: ₹6.75",
      "CGST 2.5%: ₹6.75",
      "--------------------------------",
      "TOTAL: ₹283.50",
      "Method: cash",
      "PAID: ₹300.00",
      "CHANGE: ₹16",
      "",
      "",
    ].join("\n");
    expect(await newJobs(1)).toEqual([expected]);
    const queued = await sql("SELECT * FROM pending_payments");
    expect(queued).toHaveLength(1);
    expect(queued[0]).toMatchObject({
      table_id: id,
      grand_total: 284,
      amount_paid: 300,
      discount_type: "percentage",
      discount_amount: 10,
      notes: "Offline — Table T-04",
      synced: 0,
    });
    expect(await sql("SELECT * FROM table_bill_snapshots WHERE table_id = ?", [id])).toEqual([]);

    await server.clearFaults();
    await triggerSync();
    await waitUntil(
      "the queued payment replayed",
      async () => (await sql("SELECT synced FROM pending_payments"))[0].synced === 1,
      30_000,
    );
    const payments = (await state()).payments.filter((p) => p.table_id === id);
    expect(payments).toHaveLength(1);
    expect(payments[0]).toMatchObject({ payment_method: "cash", amount_paid: 300 });
  });

  it("posts a confirmed batch once after the program was killed during its submission", async () => {
    await server.addFault({ path: "/api/billing/orders", method: "POST", mode: "hang", count: -1 });
    await openTable("T-08");
    await itemCard("Masala Dosa").click();
    await confirmButton().click();
    const [row] = await waitUntil(
      "the batch in the outbox",
      async () => {
        const rows = await sql("SELECT * FROM orders WHERE table_id = ?", [await tableId("T-08")]);
        return rows.length ? rows : undefined;
      },
      10_000,
    );
    await till.kill();
    await server.clearFaults();
    await till.restart();
    // Without a reachable token store the sign-in lives for one run only.
    if (await page().locator("#login-email").count()) await signIn();
    await waitUntil(
      "the batch synced after the restart",
      async () =>
        (await sql("SELECT synced FROM orders WHERE local_id = ?", [row.local_id]))[0].synced === 1,
      30_000,
    );
    expect((await state()).orders.filter((o) => o.local_id === row.local_id)).toHaveLength(1);
  });
});
