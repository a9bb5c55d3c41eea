// Journeys through today's summary, table management and menu management against the demo server.
import { beforeAll, describe, expect, it } from "vitest";

import { programsBuilt, useJourney, waitUntil, type DemoServer, type Till } from "./harness.js";

const built = programsBuilt();

let server: DemoServer;
let till: Till;

interface ServerTable {
  id: number;
  table_number: string;
  name: string | null;
  capacity: number;
  location: string | null;
}
interface ServerCategory {
  id: number;
  name: string;
  sort_order: number | null;
}
interface ServerItem {
  id: number;
  name: string;
  price: number;
  category_id: number;
  sort_order: number | null;
}

/** Reads a list straight from the server, signed in apart from the program. */
async function serverList<T>(path: string, field: string): Promise<T[]> {
  return ((await server.api("GET", path)) as Record<string, T[]>)[field] ?? [];
}

const page = () => till.page;
const tab = (label: string) => page().getByRole("button", { name: label, exact: true });
const dialog = () => page().getByRole("dialog");
const dialogField = (label: string) => dialog().getByLabel(label, { exact: true });

async function openTab(label: string) {
  await tab(label).click();
  await page()
    .getByRole("heading", { name: label === "Today Summary" ? "Today's Summary" : label })
    .waitFor();
}

/** Screenshot once the entry movements have settled. */
async function shot(name: string) {
  await page().waitForTimeout(800);
  await till.screenshot(name);
}

const sql = (query: string, values: unknown[] = []) => till.select(query, values);

/** Synchronises by hand from the tables board until the local menu cache holds the item. */
async function syncUntilCached(itemName: string) {
  await openTab("Tables");
  await page().getByRole("button", { name: "Refresh" }).click();
  await waitUntil(
    `${itemName} in the local menu cache`,
    async () => (await sql("SELECT id FROM items WHERE name = ?", [itemName])).length === 1,
    30_000,
  );
}

function tableCard(number: string) {
  return page().getByTestId("table-card").filter({ hasText: number });
}

function itemRow(name: string) {
  return page().getByRole("row").filter({ hasText: name });
}

describe.skipIf(!built)("summary and management tabs", () => {
  const journey = useJourney();
  beforeAll(() => {
    ({ server, till } = journey);
  });

  it("shows the server's figures, then the local outbox under the offline badge", async () => {
    await openTab("Today Summary");
    await page().getByText("Total Sale").waitFor();
    expect(await page().getByText("Viewing Offline (Limited)").count()).toBe(0);
    await shot("summary-online");

    // Two open batches in the outbox, kept there by a server that refuses new orders.
    await server.addFault({
      path: "/api/billing/orders*",
      method: "POST",
      count: -1,
      mode: "close",
    });
    const db = "sqlite:kot.db";
    expect((await till.invoke("plugin:sql|load", { db })).ok).toBe(true);
    const insert = await till.invoke("plugin:sql|batch", {
      db,
      statements: [
        ["offline-1700000000111", null, 240, "2023-11-14 22:13:20"],
        ["offline-1700000000222", 3, 400.5, "2023-11-14 22:13:21"],
      ].map((values) => ({
        query:
          "INSERT INTO orders (local_id, table_id, total_amount, status, synced, created_at, order_type) VALUES (?, ?, ?, 'pending', 0, ?, 'dine_in')",
        values,
      })),
    });
    expect(insert.ok, JSON.stringify(insert)).toBe(true);

    await server.addFault({ path: "/api/billing/today-summary", count: -1, mode: "close" });
    await openTab("Tables");
    await openTab("Today Summary");
    await page().getByText("Viewing Offline (Limited)").waitFor();
    await page().getByText("Unsynced (local)").waitFor();
    const bills = page().getByTestId("bill-row");
    expect(await bills.allTextContents()).toEqual([
      expect.stringMatching(/#00000222.*Table #3 • Pending sync.*₹400\.5.*Paid/),
      expect.stringMatching(/#00000111.*— • Pending sync.*₹240.*Paid/),
    ]);
    expect(await page().getByText("No KOTs found for today").count()).toBe(1);
    expect(await page().getByText("N/A").count()).toBe(1);
    await shot("summary-offline");
    await page().getByTestId("bill-row").last().scrollIntoViewIfNeeded();
    await shot("summary-offline-lists");

    // The server answers again: the next trigger restores the server's view.
    await server.clearFaults();
    await server.addFault({
      path: "/api/billing/orders*",
      method: "POST",
      count: -1,
      mode: "close",
    });
    await page().evaluate(() => window.dispatchEvent(new Event("online")));
    await waitUntil(
      "the offline badge to go",
      async () => (await page().getByText("Viewing Offline (Limited)").count()) === 0,
      15_000,
    );
    await page().getByText("Total Sale").waitFor();

    // The batches have no lines: they must not reach the server in the later journeys.
    const removed = await till.invoke("plugin:sql|execute", {
      db,
      query: "DELETE FROM orders WHERE local_id IN (?, ?)",
      values: ["offline-1700000000111", "offline-1700000000222"],
    });
    expect(removed.ok, JSON.stringify(removed)).toBe(true);
    await server.clearFaults();
  });

  it("shows a long day's lists as far as they are scrolled", async () => {
    const bills = Array.from({ length: 600 }, (_, i) => ({
      id: i + 1,
      order_no: `L-${1000 + i}`,
      order_type: "dine_in",
      table_name: `T-${(i % 9) + 1}`,
      status: "paid",
      created_at_human: "11:0" + (i % 10) + " AM",
      grand_total: 100 + i,
    }));
    await server.addFault({
      path: "/api/billing/today-summary",
      count: -1,
      mode: "status",
      status: 200,
      body: {
        today_total_sale: 1,
        cash_in_drawer: 1,
        non_cash_payments: 0,
        orders: bills,
        kots: [],
      },
    });
    await openTab("Tables");
    await openTab("Today Summary");
    const rows = page().getByTestId("bill-row");
    await rows.first().waitFor();
    expect(await rows.first().textContent()).toMatch(/#L-1000.*T-1 • 11:00 AM.*₹100.*Paid/);
    // Only what is in sight is in the page, so the last bill is not there yet.
    expect(await rows.count()).toBeLessThan(60);
    expect(await rows.filter({ hasText: "#L-1599" }).count()).toBe(0);

    await rows.first().evaluate((row) => {
      let box = row.parentElement;
      while (box && getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
      box!.scrollTop = box!.scrollHeight;
    });
    const last = rows.filter({ hasText: "#L-1599" });
    await last.waitFor({ timeout: 10_000 });
    expect(await last.textContent()).toMatch(/T-6 • 11:09 AM.*₹699.*Paid/);
    expect(await last.isVisible()).toBe(true);
    await last.scrollIntoViewIfNeeded();
    await shot("summary-long-day-scrolled");
    await server.clearFaults();
  });

  it("adds, edits and deletes a table on the server, seen by the tables board", async () => {
    await openTab("Manage Tables");
    await tableCard("T-01").first().waitFor();
    await shot("manage-tables");

    await page().getByRole("button", { name: "Add Table" }).click();
    expect(await dialogField("Capacity *").inputValue()).toBe("4");
    await dialogField("Table Number / Code *").fill("E2E-1");
    await dialogField("Capacity *").fill("5");
    await dialogField("Location").fill("Roof");
    await shot("manage-tables-dialog");
    await dialog().getByRole("button", { name: "Save Table" }).click();
    await tableCard("E2E-1").waitFor();
    const created = (await serverList<ServerTable>("/billing/tables", "tables")).find(
      (table) => table.table_number === "E2E-1",
    );
    expect(created).toMatchObject({ capacity: 5, location: "Roof" });
    expect(created?.name ?? "").toBe("");

    await tableCard("E2E-1").getByRole("button", { name: "Edit table" }).click();
    await dialogField("Table Name / Label").fill("Terrace");
    await dialog().getByRole("button", { name: "Save Table" }).click();
    await tableCard("E2E-1").getByText("Terrace").waitFor();
    expect(
      (await serverList<ServerTable>("/billing/tables", "tables")).find(
        (t) => t.id === created?.id,
      ),
    ).toMatchObject({ name: "Terrace", capacity: 5 });

    // A duplicate number is refused: the dialog keeps what was typed.
    await page().getByRole("button", { name: "Add Table" }).click();
    await dialogField("Table Number / Code *").fill("T-01");
    await dialogField("Location").fill("Nowhere");
    await dialog().getByRole("button", { name: "Save Table" }).click();
    await waitUntil(
      "the refusal alert",
      () => till.alerts().includes("Failed to save table. Ensure table number is unique."),
      10_000,
    );
    expect(await dialogField("Table Number / Code *").inputValue()).toBe("T-01");
    expect(await dialogField("Location").inputValue()).toBe("Nowhere");
    await dialog().getByRole("button", { name: "Cancel" }).click();

    await openTab("Tables");
    await tableCard("E2E-1").waitFor();

    await openTab("Manage Tables");
    await till.answerConfirm(false);
    await server.clearRequests();
    await tableCard("E2E-1").getByRole("button", { name: "Delete table" }).click();
    expect(till.confirms().at(-1)).toBe("Are you sure you want to delete this table?");
    expect((await server.requests()).filter((r) => r.method === "DELETE")).toEqual([]);
    await tableCard("E2E-1").getByRole("button", { name: "Delete table" }).click();
    await waitUntil("the card to go", async () => (await tableCard("E2E-1").count()) === 0, 10_000);
    expect(
      (await serverList<ServerTable>("/billing/tables", "tables")).some(
        (t) => t.id === created?.id,
      ),
    ).toBe(false);
  });

  it("adds and edits a category and an item on the server, seen by order taking after a sync", async () => {
    await openTab("Manage Menu");
    await page().getByRole("columnheader", { name: "Item Name" }).waitFor();
    await shot("manage-menu-items");

    await page().getByRole("button", { name: "Categories", exact: true }).click();
    await page().getByRole("button", { name: "Add Category" }).click();
    await dialogField("Category Name *").fill("E2E Soups");
    await dialogField("Sort Order").fill("9");
    await dialog().getByRole("button", { name: "Save Category" }).click();
    const categoryCard = page().getByTestId("category-card").filter({ hasText: "E2E Soups" });
    await categoryCard.waitFor();
    await shot("manage-menu-categories");

    await categoryCard.getByRole("button", { name: "Edit category" }).click();
    expect(await dialogField("Sort Order").inputValue()).toBe("9");
    await dialogField("Category Name *").fill("E2E Broths");
    await dialog().getByRole("button", { name: "Save Category" }).click();
    await page().getByTestId("category-card").filter({ hasText: "E2E Broths" }).waitFor();
    const category = (
      await serverList<ServerCategory>("/billing/categories?include_inactive=1", "categories")
    ).find((c) => c.name === "E2E Broths");
    expect(category).toMatchObject({ sort_order: 9 });

    await page().getByRole("button", { name: "Items", exact: true }).click();
    await page().getByRole("button", { name: "Add Item" }).click();
    await dialogField("Item Name *").fill("E2E Tomato Soup");
    await dialogField("Price (₹) *").fill("149.5");
    await dialogField("Category *").selectOption({ label: "E2E Broths" });
    await dialogField("Sort Order").fill("1");
    await shot("manage-menu-item-dialog");
    await dialog().getByRole("button", { name: "Save Item" }).click();
    await itemRow("E2E Tomato Soup").waitFor();
    expect(await itemRow("E2E Tomato Soup").textContent()).toMatch(/E2E Broths.*₹149\.5/);

    await itemRow("E2E Tomato Soup").getByRole("button", { name: "Edit item" }).click();
    await dialogField("Price (₹) *").fill("159");
    await dialog().getByRole("button", { name: "Save Item" }).click();
    await itemRow("₹159").waitFor();
    const item = (await serverList<ServerItem>("/billing/items", "items")).find(
      (i) => i.name === "E2E Tomato Soup",
    );
    expect(item).toMatchObject({ price: 159, category_id: category?.id, sort_order: 1 });

    // A refused save keeps the dialog and its values.
    await server.addFault({
      path: "/api/billing/items",
      method: "POST",
      count: 1,
      mode: "status",
      status: 500,
    });
    await page().getByRole("button", { name: "Add Item" }).click();
    await dialogField("Item Name *").fill("E2E Refused");
    await dialog().getByRole("button", { name: "Save Item" }).click();
    await waitUntil(
      "the refusal alert",
      () => till.alerts().includes("Failed to save item"),
      10_000,
    );
    expect(await dialogField("Item Name *").inputValue()).toBe("E2E Refused");
    await dialog().getByRole("button", { name: "Close" }).click();

    // After a synchronisation the order-taking menu offers the new dish.
    await syncUntilCached("E2E Tomato Soup");
    await tableCard("T-02").getByRole("button").first().click();
    await page().getByText("E2E Tomato Soup").first().waitFor();
    await page().getByRole("button", { name: "Back" }).click();
    await page().getByText("Logout").waitFor();

    await openTab("Manage Menu");
    await till.answerConfirm(false);
    await server.clearRequests();
    await itemRow("E2E Tomato Soup").getByRole("button", { name: "Delete item" }).click();
    expect(till.confirms().at(-1)).toBe("Are you sure you want to delete this item?");
    expect((await server.requests()).filter((r) => r.method === "DELETE")).toEqual([]);
    await itemRow("E2E Tomato Soup").getByRole("button", { name: "Delete item" }).click();
    await waitUntil(
      "the row to go",
      async () => (await itemRow("E2E Tomato Soup").count()) === 0,
      10_000,
    );
    expect(
      (await serverList<ServerItem>("/billing/items", "items")).some((i) => i.id === item?.id),
    ).toBe(false);
  });
});
