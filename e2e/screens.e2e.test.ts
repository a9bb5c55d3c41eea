// Every screen and dialog at the program's own 800 x 600 window, in both themes: each must fit
// sideways, keep its texts readable, cover the window with its backdrop and show its errors.
import type { Locator } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";

import {
  programsBuilt,
  signIn,
  useJourney,
  waitUntil,
  type DemoServer,
  type Till,
} from "./harness.js";
import { openTable } from "./lib/board.js";
import {
  backdropProblems,
  errorSightProblems,
  screenProblems,
  sightProblems,
  sidewaysProblems,
} from "./lib/screenChecks.js";

const built = programsBuilt();

let server: DemoServer;
let till: Till;

// Names long enough to overflow every place they are shown in.
const LONG_TABLE = { table_number: "T-99", name: "Terrace beside the long garden wall" };
const LONG_CATEGORY = "Chef's Seasonal Specials and Regional Favourites";
const LONG_ITEM = "Paneer Butter Masala with Extra Cream and Garlic Naan Platter";
const REFUSAL = "The card terminal refused this payment";

// The category chips are one row meant to scroll sideways.
const SCROLL_ROWS = ["[aria-label='Categories']"];

const page = () => till.page;
const main = () => page().getByTestId("tab-area");
const dialog = () => page().getByRole("dialog");
const tab = (label: string) => page().getByRole("button", { name: label, exact: true });
const itemCard = (name: string) => page().locator("button.glass-card", { hasText: name }).first();

async function addLongNames(server: DemoServer) {
  await server.api("POST", "/billing/tables", { ...LONG_TABLE, capacity: 12, location: "Rooftop" });
  const made = (await server.api("POST", "/billing/categories", {
    name: LONG_CATEGORY,
    sort_order: 0,
  })) as {
    category: { id: number };
  };
  await server.api("POST", "/billing/items", {
    name: LONG_ITEM,
    price: 349.5,
    category_id: made.category.id,
    sort_order: 0,
  });
}

/** Findings of one screen so far, each named by screen and theme. */
const findings: string[] = [];

/** Screenshot after the movements have settled, then every check of the window as it stands. */
async function inspect(name: string) {
  await page().waitForTimeout(700);
  await till.screenshot(`screens-${name}`);
  for (const problem of await screenProblems(page(), SCROLL_ROWS)) {
    findings.push(`${name}: ${problem}`);
  }
}

async function inspectDialog(name: string) {
  await dialog().waitFor();
  for (const problem of await backdropProblems(dialog())) findings.push(`${name}: ${problem}`);
  await inspect(name);
}

/** The whole of a scrolling screen: at its top and at its bottom. */
async function inspectScrolled(name: string) {
  await inspect(name);
  const scrolled = await main().evaluate((area) => {
    area.scrollTop = area.scrollHeight;
    return area.scrollTop > 0;
  });
  if (scrolled) await inspect(`${name}-bottom`);
}

async function openTab(label: string, heading: string) {
  await tab(label).click();
  await page().getByRole("heading", { name: heading }).first().waitFor();
}

async function chooseTheme(theme: "dark" | "light") {
  await openTab("Settings", "Settings");
  await page()
    .getByRole("button", { name: theme === "dark" ? "Dark" : "Light", exact: true })
    .click();
  await waitUntil(
    `the ${theme} theme`,
    async () => (await page().evaluate(() => document.documentElement.dataset.theme)) === theme,
    5_000,
  );
}

async function visitOrderTaking(theme: string) {
  await openTab("Tables", "Tables");
  await openTable(till, LONG_TABLE.table_number);
  await itemCard("Masala Dosa").waitFor();
  await inspect(`${theme}-order-taking`);

  await page().getByRole("button", { name: LONG_CATEGORY }).click();
  await itemCard(LONG_ITEM).waitFor();
  await inspect(`${theme}-order-taking-long-category`);
  await itemCard(LONG_ITEM).click();
  await page().getByRole("button", { name: "All Items", exact: true }).click();

  await itemCard("Lime Soda").click();
  await inspectDialog(`${theme}-variant-picker`);
  await dialog().getByRole("button", { name: /Large/ }).click();
  await itemCard("Masala Dosa").click();
  await page().getByTestId("cart-line").filter({ hasText: "Lime Soda (Large)" }).waitFor();
  await inspect(`${theme}-cart`);

  // A confirmed table batch returns to the board; the table then shows its running bill.
  await page()
    .getByRole("button", { name: /Confirm order & KOT/ })
    .click();
  await page().getByText("Takeaway order").waitFor({ timeout: 20_000 });
  await openTable(till, LONG_TABLE.table_number);
  await page().getByTestId("confirmed-line").first().waitFor({ timeout: 20_000 });
  await inspect(`${theme}-running-bill`);
}

/**
 * The payment dialog's body scrolls at this size: "Process & print bill" is always in sight, and
 * the amount due and the change are in sight with the amount received while it is typed and once
 * a method is chosen, each time starting from the top of the body.
 */
async function paymentInSight(theme: string) {
  const body = dialog().locator(".overflow-y-auto").first();
  const process = dialog().getByRole("button", { name: /Process & print bill/ });
  const received = dialog().getByLabel(/Amount received/);
  const due = dialog().getByTestId("amount-due");
  const working: [Locator, string][] = [
    [due, "the amount due"],
    [dialog().getByTestId("change-due"), "the change"],
    [received, "the amount received"],
    [process, "Process & print bill"],
  ];
  const check = async (step: string, boxes: [Locator, string][]) => {
    for (const [box, what] of boxes) {
      for (const problem of await sightProblems(box, what)) {
        findings.push(`${theme}-payment ${step}: ${problem}`);
      }
    }
  };
  const toTop = () => body.evaluate((el) => (el.scrollTop = 0));

  await check("on opening", [[process, "Process & print bill"]]);
  await toTop();
  // Reached from the field before it, as a Tab does: focus alone, no scrolling of the test's.
  await received.evaluate((el) => (el as HTMLInputElement).focus());
  await page().keyboard.press("Control+A");
  await page().keyboard.type(((await due.textContent()) ?? "").replace("₹", ""));
  await page().waitForTimeout(300);
  await check("while the amount received is typed", working);
  await till.screenshot(`screens-${theme}-payment-typing`);

  await toTop();
  await dialog().getByRole("button", { name: "Other", exact: true }).click();
  await page().waitForTimeout(300);
  await check("once a method is chosen", working);
  await till.screenshot(`screens-${theme}-payment-method`);
  await dialog().getByRole("button", { name: "Cash", exact: true }).click();
}

/** Pay refused by the server: the dialog shows why, in sight, and nothing is paid. */
async function refusedPayment(theme: string) {
  await page().getByRole("button", { name: "Pay", exact: true }).click();
  await inspectDialog(`${theme}-payment`);
  await paymentInSight(theme);

  await server.addFault({
    path: "/api/billing/tables/*/process-bill",
    method: "POST",
    count: 1,
    mode: "status",
    status: 422,
    body: { message: REFUSAL },
  });
  await dialog()
    .getByRole("button", { name: /Process & print bill/ })
    .click();
  const box = dialog().getByRole("alert");
  await box.waitFor({ timeout: 20_000 });
  expect(await box.textContent()).toBe(REFUSAL);
  for (const problem of await errorSightProblems(box)) {
    findings.push(`${theme}-payment-refused: ${problem}`);
  }
  await inspect(`${theme}-payment-refused`);
  const { payments, tables } = (await server.state()) as {
    payments: { table_id: number | null }[];
    tables: { id: number; table_number: string }[];
  };
  const table = tables.find((t) => t.table_number === LONG_TABLE.table_number);
  expect(payments.filter((p) => p.table_id === table?.id)).toEqual([]);

  await dialog().getByRole("button", { name: "Cancel" }).click();
  await page().getByRole("button", { name: "Back" }).click();
  await page().getByText("Takeaway order").waitFor();
}

/** The server out of reach: the table opens on its stored bill under the offline badge. */
async function offlineTable(theme: string) {
  await server.addFault({ path: "/api/*", mode: "close", count: -1 });
  await openTable(till, LONG_TABLE.table_number);
  await page().getByText("OFFLINE", { exact: true }).waitFor({ timeout: 20_000 });
  await inspect(`${theme}-order-taking-offline`);
  await server.clearFaults();
  await page().getByRole("button", { name: "Back" }).click();
  await page().getByText("Takeaway order").waitFor();
}

/** A placed takeaway order: the locked bill alone, then paid, which returns to the board. */
async function lockedTakeaway(theme: string) {
  await page()
    .getByRole("button", { name: /Takeaway order/ })
    .click();
  await itemCard("Masala Chai").click();
  await page()
    .getByRole("button", { name: /Confirm order & KOT/ })
    .click();
  await page().getByText("KOT sent — pay to complete").waitFor({ timeout: 20_000 });
  await inspect(`${theme}-takeaway-locked`);
  await page().getByRole("button", { name: "Pay", exact: true }).click();
  await inspectDialog(`${theme}-takeaway-payment`);
  await dialog()
    .getByRole("button", { name: /Process & print bill/ })
    .click();
  await page().getByText("Takeaway order").waitFor({ timeout: 20_000 });
  const { payments } = (await server.state()) as { payments: { order_type: string }[] };
  expect(payments.filter((p) => p.order_type === "takeaway")).toHaveLength(
    theme === "dark" ? 1 : 2,
  );
}

async function visitBoard(theme: string) {
  await inspectScrolled(`${theme}-tables`);
  await page()
    .getByTestId("table-card")
    .filter({ hasText: LONG_TABLE.table_number })
    .getByRole("button", { name: /Final bill/ })
    .click();
  await inspectDialog(`${theme}-final-bill`);
  await dialog().getByRole("button", { name: "Close" }).click();
}

async function visitSummary(theme: string) {
  await openTab("Today Summary", "Today's Summary");
  await page().getByText("Total Sale").waitFor();
  await inspectScrolled(`${theme}-summary`);
}

async function visitManageTables(theme: string) {
  await openTab("Manage Tables", "Manage Tables");
  await page().getByTestId("table-card").first().waitFor();
  await inspectScrolled(`${theme}-manage-tables`);
  await main().evaluate((area) => area.scrollTo(0, 0));
  await page().getByRole("button", { name: "Add Table" }).click();
  await inspectDialog(`${theme}-add-table`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await page().getByTestId("table-card").filter({ hasText: LONG_TABLE.table_number }).hover();
  await page()
    .getByTestId("table-card")
    .filter({ hasText: LONG_TABLE.table_number })
    .getByRole("button", { name: "Edit table" })
    .click();
  await inspectDialog(`${theme}-edit-table`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
}

async function visitManageMenu(theme: string) {
  await openTab("Manage Menu", "Manage Menu");
  await page().getByRole("row").filter({ hasText: LONG_ITEM }).waitFor();
  await inspectScrolled(`${theme}-manage-menu`);
  await main().evaluate((area) => area.scrollTo(0, 0));
  await page().getByRole("button", { name: "Add Item" }).click();
  await inspectDialog(`${theme}-add-item`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
  const longRow = page().getByRole("row").filter({ hasText: LONG_ITEM });
  await longRow.hover();
  await longRow.getByRole("button", { name: "Edit item" }).click();
  await inspectDialog(`${theme}-edit-item`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
}

async function visitCategories(theme: string) {
  await page().getByRole("button", { name: "Categories", exact: true }).click();
  await page().getByTestId("category-card").first().waitFor();
  await inspectScrolled(`${theme}-manage-categories`);
  await main().evaluate((area) => area.scrollTo(0, 0));
  await page().getByRole("button", { name: "Add Category" }).click();
  await inspectDialog(`${theme}-add-category`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
  const longCard = page().getByTestId("category-card").filter({ hasText: LONG_CATEGORY });
  await longCard.hover();
  await longCard.getByRole("button", { name: "Edit category" }).click();
  await inspectDialog(`${theme}-edit-category`);
  await dialog().getByRole("button", { name: "Cancel" }).click();
}

async function visitSettings(theme: "dark" | "light") {
  await chooseTheme(theme);
  await inspectScrolled(`${theme}-settings`);
}

async function visitTablesTab() {
  // The Settings tab was left scrolled down: the Tables tab opens at its own top.
  await openTab("Tables", "Tables");
  expect(await main().evaluate((area) => area.scrollTop)).toBe(0);
  await expect(page().getByText("Takeaway order").isVisible()).resolves.toBe(true);
}

// One test per screen, in the order a cashier walks them: each step starts where the one before
// it ended, and a slow screen spends only its own budget.
const WALK: [string, (theme: "dark" | "light") => Promise<void>][] = [
  ["settings", visitSettings],
  ["tables tab at its top", visitTablesTab],
  ["order taking, variants, cart and running bill", visitOrderTaking],
  ["payment refused by the server", refusedPayment],
  ["table opened offline", offlineTable],
  ["placed takeaway order", lockedTakeaway],
  ["tables board and final bill", visitBoard],
  ["today's summary", visitSummary],
  ["manage tables", visitManageTables],
  ["manage menu", visitManageMenu],
  ["manage categories", visitCategories],
];

describe.skipIf(!built)("screens at the program's own window", () => {
  const journey = useJourney({ signedIn: false, prepare: addLongNames });
  beforeAll(() => {
    ({ server, till } = journey);
  });

  it("the window is 800 x 600 and the sign-in screen fits it", async () => {
    await page().getByText("Sign in to your cashier account").waitFor({ timeout: 20_000 });
    expect(await page().evaluate(() => [window.innerWidth, window.innerHeight])).toEqual([
      800, 600,
    ]);
    await inspect("sign-in");
    expect(findings).toEqual([]);
  });

  it("the checks catch a faint text and hint, a control past the edge and a sideways scroller", async () => {
    await page().evaluate(() => {
      const fixture = document.createElement("div");
      fixture.id = "check-fixture";
      fixture.style.cssText = "position:fixed;inset:0;z-index:90;background:#fff";
      fixture.innerHTML = `
        <style>#check-fixture input::placeholder { color: #ccc; opacity: 1 }</style>
        <p style="color:#999">Faint words</p>
        <input placeholder="Faint hint" style="background:#fff;border:0" />
        <button style="position:absolute;left:760px;top:200px;width:90px;color:#000">Past</button>
        <div id="wide-row" style="overflow-x:auto;width:100px"><p style="width:300px">Wide</p></div>`;
      document.body.append(fixture);
    });
    const sideways = await sidewaysProblems(page());
    const faint = await screenProblems(page());
    await page().evaluate(() => document.getElementById("check-fixture")?.remove());
    expect(sideways.sort()).toEqual([
      expect.stringMatching(
        /^button "Past" reaches 760\.\.850 px, outside the visible 0\.\.\d+ px$/,
      ),
      'div "Wide" scrolls sideways (300 px in 100)',
      'p "Wide" reaches 0..300 px, outside the visible 0..100 px',
    ]);
    expect(faint).toEqual(
      expect.arrayContaining([
        expect.stringMatching(/^p "Faint words": contrast 2\.85 : 1/),
        expect.stringMatching(/^input "Faint hint": contrast 1\.61 : 1/),
      ]),
    );
  });

  it("a table opened during the first menu download shows the menu once it is stored", async () => {
    await server.addFault({
      path: "/api/billing/items",
      method: "GET",
      count: 1,
      mode: "delay",
      delay_ms: 4_000,
    });
    await signIn(till, server);
    await openTable(till, "T-01");
    expect(await page().locator("button.glass-card").count()).toBe(0);
    await itemCard("Masala Dosa").waitFor({ timeout: 20_000 });
    expect(await sidewaysProblems(page(), SCROLL_ROWS)).toEqual([]);
    await page().getByRole("button", { name: "Back" }).click();
    await page().getByText("Takeaway order").waitFor();
  });

  describe.each(["dark", "light"] as const)("in the %s theme", (theme) => {
    it.each(WALK)("%s passes", async (_, visit) => {
      findings.length = 0;
      await visit(theme);
      expect(findings).toEqual([]);
    });
  });

  it("after logging out in the light theme the sign-in screen still reads", async () => {
    findings.length = 0;
    await page().getByRole("button", { name: "Logout" }).click();
    await page().getByText("Sign in to your cashier account").waitFor();
    await inspect("light-sign-in");
    expect(findings).toEqual([]);
  });
});
