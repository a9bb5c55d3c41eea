// The cashier's hands and eyes: drives the real program's screens and reads what they tell.
import type { Locator } from "playwright-core";

import { signIn, waitUntil, type DemoServer, type Printer, type Till } from "../harness.js";
import type { Row } from "./ledger.js";

export const ORDER_FAILED_TEXT = "Could not place order. Check your connection and try again.";
const PAID_TEXT = /^Payment successful! Change to return: ₹\d+$/;
const LOCKED_TEXT = "KOT sent — pay to complete";
/** A push of many batches, each bounded at 30 s, may come before the payment itself. */
const OUTCOME_TIMEOUT_MS = 150_000;

/** What a cashier's till reaches the server through: its own line, with its faults and log. */
export type Line = Pick<
  DemoServer,
  "url" | "email" | "password" | "addFault" | "clearFaults" | "requests" | "clearRequests"
>;

export interface Counter {
  till: Till;
  server: Line;
  printer: Printer;
}

export async function sql(till: Till, query: string, values: unknown[] = []): Promise<Row[]> {
  await till.invoke("plugin:sql|load", { db: "sqlite:kot.db" });
  const reply = await till.invoke("plugin:sql|select", { db: "sqlite:kot.db", query, values });
  if (!reply.ok) throw new Error(`SQL failed: ${JSON.stringify(reply.error)}`);
  return reply.value as Row[];
}

const dashboard = (till: Till) => till.page.getByText("Takeaway order");
/** The screen of an order placed before a restart, which comes back in place of the dashboard. */
const waitingOrder = (till: Till) => till.page.getByText("KOT sent — pay to complete");

export async function waitForDashboard(till: Till, timeoutMs = 30_000): Promise<void> {
  await dashboard(till).first().waitFor({ timeout: timeoutMs });
}

/** After a start: signs in when the page asks, and gives the page its printer again. */
export async function readyAfterStart({ till, server, printer }: Counter): Promise<string[]> {
  const notes: string[] = [];
  const login = till.page.locator("#login-email");
  await waitUntil(
    "the sign-in screen, the dashboard or an order waiting for its payment",
    async () =>
      (await login.count()) > 0 ||
      (await dashboard(till).count()) > 0 ||
      (await waitingOrder(till).count()) > 0,
    30_000,
  );
  if ((await login.count()) > 0) {
    await signIn(till, server);
  } else {
    const apiBase = await till.page.evaluate(() => localStorage.getItem("api_base"));
    if (apiBase !== server.url) {
      notes.push(`the dashboard opened with server address ${String(apiBase)}`);
      await till.page.evaluate((url) => localStorage.setItem("api_base", url), server.url);
    }
  }
  await till.page.evaluate((name) => {
    if (localStorage.getItem("printer_name") !== name) localStorage.setItem("printer_name", name);
  }, printer.printerName);
  return notes;
}

export async function openTable(till: Till, number: string): Promise<void> {
  await till.page
    .getByRole("button", { name: new RegExp(number) })
    .first()
    .click();
  await till.page.getByPlaceholder("Search items...").waitFor({ timeout: 20_000 });
}

export async function openNewOrder(till: Till, kind: "takeaway" | "delivery"): Promise<void> {
  const text = kind === "takeaway" ? /Takeaway order/ : /Delivery order/;
  await till.page.getByRole("button", { name: text }).click();
  await till.page.getByPlaceholder("Search items...").waitFor({ timeout: 20_000 });
}

export async function backToDashboard(till: Till): Promise<void> {
  await till.page.getByRole("button", { name: "Back" }).click();
  await waitForDashboard(till);
}

/** Taps each item once per portion; the items have no variants. */
export async function addItems(till: Till, names: string[]): Promise<void> {
  for (const name of names) {
    await till.page.locator("button.glass-card", { hasText: name }).first().click();
  }
}

export async function cartIsEmpty(till: Till): Promise<boolean> {
  return till.page.getByRole("button", { name: /Confirm order & KOT/i }).isDisabled();
}

export async function pressConfirm(till: Till): Promise<void> {
  await till.page.getByRole("button", { name: /Confirm order & KOT/i }).click();
}

/** After a dine-in confirmation: back on the dashboard once the KOT has printed. */
export async function waitForTableBatch(till: Till): Promise<void> {
  await waitForDashboard(till, OUTCOME_TIMEOUT_MS);
}

/** After a takeaway or delivery confirmation: locked on the order, or the failure alert. */
export async function waitForNewOrder(
  till: Till,
  alertsBefore: number,
): Promise<"ok" | "failed" | "in-doubt"> {
  const locked = till.page.getByText(LOCKED_TEXT);
  // A post with no answer from a server that cannot remove repeats: "it may have been placed".
  const inDoubt = till.page.locator('[data-notice="order-in-doubt"]');
  return waitUntil(
    "the order locked, its failure shown or the order in doubt",
    async () => {
      if (till.alerts().slice(alertsBefore).includes(ORDER_FAILED_TEXT)) return "failed" as const;
      if ((await locked.count()) > 0) return "ok" as const;
      if ((await inDoubt.count()) > 0) return "in-doubt" as const;
      return undefined;
    },
    OUTCOME_TIMEOUT_MS,
    200,
  );
}

/** Opens the payment dialog from the order-taking screen; null when there is nothing to pay. */
export async function openPayment(till: Till, loadTimeoutMs: number): Promise<Locator | null> {
  const pay = till.page.getByRole("button", { name: "Pay", exact: true });
  const enabled = await waitUntil("a bill to pay", () => pay.isEnabled(), loadTimeoutMs, 200).catch(
    () => false,
  );
  if (!enabled) return null;
  await pay.click();
  const dialog = till.page.getByRole("dialog", { name: "Final bill & payment" });
  await dialog.waitFor({ timeout: 10_000 });
  return dialog;
}

export interface DialogFacts {
  subtotal: number;
  due: number;
  offline: boolean;
}

export async function readDialog(dialog: Locator): Promise<DialogFacts> {
  const subtitle = await dialog
    .getByText(/Subtotal ₹/)
    .first()
    .innerText();
  const due = await dialog.getByTestId("amount-due").innerText();
  const offline = (await dialog.getByText(/^Offline: payment is saved on this device/).count()) > 0;
  return {
    subtotal: Number(/Subtotal ₹([\d.]+)/.exec(subtitle)?.[1] ?? NaN),
    due: Number(/₹(\d+)/.exec(due)?.[1] ?? NaN),
    offline,
  };
}

export async function typeAmount(dialog: Locator, amount: number): Promise<void> {
  await dialog.locator('input[type="number"]').last().fill(String(amount));
}

/** Presses "Process & print bill" and waits for the success alert or the dialog's error box. */
export async function pressProcess(
  till: Till,
  dialog: Locator,
): Promise<{ told: "ok" } | { told: "failed"; message: string }> {
  const alertsBefore = till.alerts().length;
  const button = dialog.getByRole("button", { name: /Process & print bill/i });
  const errorBox = dialog.getByRole("alert");
  await button.click();
  // The old error box stays until the page has taken the press.
  await waitUntil(
    "the payment under way",
    async () =>
      till.alerts().length > alertsBefore ||
      (await dialog.count()) === 0 ||
      (await errorBox.count()) === 0,
    5_000,
  ).catch(() => undefined);
  return waitUntil(
    "the payment's outcome",
    async () => {
      if (
        till
          .alerts()
          .slice(alertsBefore)
          .some((text) => PAID_TEXT.test(text))
      ) {
        return { told: "ok" as const };
      }
      if ((await errorBox.count()) > 0 && (await button.isEnabled())) {
        return { told: "failed" as const, message: await errorBox.innerText() };
      }
      return undefined;
    },
    OUTCOME_TIMEOUT_MS,
    200,
  );
}

export async function cancelPayment(dialog: Locator): Promise<void> {
  await dialog.getByRole("button", { name: "Cancel" }).click();
}

/** Tells the page the connection is back: the root runs a full synchronisation. */
export async function triggerSync(till: Till): Promise<void> {
  await till.page.evaluate(() => window.dispatchEvent(new Event("online")));
}
