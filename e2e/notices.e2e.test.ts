// The cashier is told what did not reach the kitchen, in the real program at its 800 x 600 window,
// in both themes: a kitchen ticket that did not print (a printer name with a typo while online,
// none set while offline) and a batch kot.db would not keep.
import { beforeAll, describe, expect, it } from "vitest";

import {
  programsBuilt,
  useJourney,
  waitUntil,
  type DemoServer,
  type Printer,
  type Till,
} from "./harness.js";
import { openTable } from "./lib/board.js";
import { screenProblems } from "./lib/screenChecks.js";

const built = programsBuilt();

let server: DemoServer;
let printer: Printer;
let till: Till;

const page = () => till.page;
const itemCard = (name: string) => page().locator("button.glass-card", { hasText: name }).first();
const onDashboard = () => page().getByText("Takeaway order").waitFor({ timeout: 20_000 });
const notices = (kind: string) => page().locator(`[data-notice="${kind}"]`);
const serverOrders = async () => ((await server.state()) as { orders: unknown[] }).orders.length;
const setPrinter = (name: string | null) =>
  page().evaluate(
    (named) =>
      named === null
        ? localStorage.removeItem("printer_name")
        : localStorage.setItem("printer_name", named),
    name,
  );

async function sql(query: string) {
  const reply = await till.invoke("plugin:sql|execute", { db: "sqlite:kot.db", query, values: [] });
  if (!reply.ok) throw new Error(`${query}: ${String(reply.error)}`);
}

async function chooseTheme(theme: "dark" | "light") {
  await page().getByRole("button", { name: "Settings", exact: true }).click();
  await page()
    .getByRole("button", { name: theme === "dark" ? "Dark" : "Light", exact: true })
    .click();
  await waitUntil(
    `the ${theme} theme`,
    async () => (await page().evaluate(() => document.documentElement.dataset.theme)) === theme,
    5_000,
  );
  await page().getByRole("button", { name: "Tables", exact: true }).click();
}

async function confirmDosa(table: string) {
  await openTable(till, table);
  await itemCard("Masala Dosa").click();
  await page()
    .getByRole("button", { name: /Confirm order & KOT/ })
    .click();
}

async function inspect(name: string) {
  await page().waitForTimeout(700);
  await till.screenshot(`notices-${name}`);
  // The category chips are one row meant to scroll sideways.
  expect(await screenProblems(page(), ["[aria-label='Categories']"])).toEqual([]);
}

describe.skipIf(!built)("what did not reach the kitchen is told", () => {
  const journey = useJourney({ printer: true });
  beforeAll(() => {
    ({ server, printer, till } = journey);
  });

  for (const theme of ["dark", "light"] as const) {
    it(`${theme}: a kitchen ticket that did not print, online and offline`, async () => {
      await chooseTheme(theme);
      const jobs = (await printer.jobs()).length;

      await setPrinter("Kitchn");
      const before = await serverOrders();
      await confirmDosa("T-02");
      await onDashboard();
      const typo = notices("kot-not-printed").first();
      await typo.waitFor({ timeout: 20_000 });
      expect(await typo.textContent()).toContain(
        'did not print on printer "Kitchn": lp exited with status: exit code: 1.',
      );
      // Confirmed all the same: the server has the batch.
      expect(await serverOrders()).toBe(before + 1);

      await setPrinter(null);
      await server.addFault({ path: "/api/*", mode: "close", count: -1 });
      await confirmDosa("T-03");
      await onDashboard();
      await waitUntil(
        "two notices",
        async () => (await notices("kot-not-printed").count()) === 2,
        20_000,
      );
      expect(await notices("kot-not-printed").nth(1).textContent()).toContain(
        "did not print: no printer is set.",
      );
      const pending = await till.select("SELECT COUNT(*) AS c FROM orders WHERE synced = 0");
      expect(Number(pending[0].c)).toBe(1);
      await inspect(`${theme}-kot-not-printed`);
      expect((await printer.jobs()).length).toBe(jobs);

      await server.clearFaults();
      await page().evaluate(() => window.dispatchEvent(new Event("online")));
      await waitUntil(
        "the offline batch on the server",
        async () =>
          Number((await till.select("SELECT COUNT(*) AS c FROM orders WHERE synced = 0"))[0].c) ===
          0,
        30_000,
      );
      for (let left = 2; left > 0; left -= 1) {
        await notices("kot-not-printed").first().getByRole("button", { name: "Dismiss" }).click();
        await waitUntil(
          "a notice dismissed",
          async () => (await notices("kot-not-printed").count()) === left - 1,
          5_000,
        );
      }
    });

    it(`${theme}: a batch that kot.db will not keep`, async () => {
      await setPrinter(printer.printerName);
      const jobs = (await printer.jobs()).length;
      const before = await serverOrders();
      await openTable(till, "T-05");
      await itemCard("Masala Dosa").click();
      // The outbox as a newer version might leave it: a column this version does not fill.
      const [{ created }] = await till.select(
        "SELECT sql AS created FROM sqlite_master WHERE name = 'orders'",
      );
      await sql("ALTER TABLE orders RENAME TO orders_kept");
      await sql(String(created).replace(/\)\s*$/, ", shift_id INTEGER NOT NULL)"));
      try {
        await page()
          .getByRole("button", { name: /Confirm order & KOT/ })
          .click();
        const notice = notices("order-not-saved");
        await notice.waitFor({ timeout: 20_000 });
        expect(await notice.textContent()).toMatch(
          /^This order was not saved\. The local database \/.+\/kot\.db was made by a newer version of Pelmora Till or changed by another program \(NOT NULL constraint failed: orders\.shift_id\), and this version cannot save orders in it\. Nothing went to the kitchen or the server; the cart is kept\.$/,
        );
        await inspect(`${theme}-order-not-saved`);
      } finally {
        await sql("DROP TABLE orders");
        await sql("ALTER TABLE orders_kept RENAME TO orders");
      }
      expect(await page().getByTestId("cart-line").count()).toBe(1);
      expect(await serverOrders()).toBe(before);
      expect((await printer.jobs()).length).toBe(jobs);
      await page().getByRole("button", { name: "Clear" }).click();
      await page().getByRole("button", { name: "Back" }).click();
      await onDashboard();
    });
  }
});
