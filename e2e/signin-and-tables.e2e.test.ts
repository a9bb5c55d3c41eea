// Journeys of the sign-in, the settings tab and the tables board in the real program.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  programsBuilt,
  signIn,
  launchTill,
  startDemoServer,
  startKeyring,
  waitUntil,
  type DemoServer,
  type Keyring,
  type Till,
} from "./harness.js";

const built = programsBuilt();

const TRANSPORT_TEXT =
  "Could not load tables. Could not reach the server. Check Settings → API URL, network, and firewall.";

let server: DemoServer;
let keyring: Keyring;

const cards = (till: Till) => till.page.getByTestId("table-card");
const theme = (till: Till) => till.page.evaluate(() => document.documentElement.dataset.theme);
const goOnline = (till: Till) =>
  till.page.evaluate(() => window.dispatchEvent(new Event("online")));

/** Lets the frame's 300 ms colour transition finish before a screenshot. */
const settle = (till: Till) => till.page.waitForTimeout(400);

async function fillSignIn(till: Till, password: string) {
  await till.page.locator("#login-api-base").fill(server.url);
  await till.page.locator("#login-email").fill(server.email);
  await till.page.locator("#login-password").fill(password);
}

/** The server's own view of the tables, read with a sign-in of the test's own. */
async function serverTables(): Promise<{ id: number; table_number: string }[]> {
  return (
    (await server.api("GET", "/billing/tables")) as {
      tables: { id: number; table_number: string }[];
    }
  ).tables;
}

beforeAll(async () => {
  if (!built) return;
  server = await startDemoServer();
  keyring = await startKeyring();
});

afterAll(async () => {
  await keyring?.stop();
  await server?.stop();
});

describe.skipIf(!built)("sign-in, settings and the tables board", () => {
  let till: Till;

  beforeAll(async () => {
    till = await launchTill({ keyring });
  });
  afterAll(() => till?.stop());

  it("first start shows the sign-in screen with the local address on port 8000", async () => {
    await till.page.getByText("Sign in to your cashier account").waitFor({ timeout: 20_000 });
    await expect(till.page.locator("#login-api-base").inputValue()).resolves.toBe(
      "http://localhost:8000",
    );
    expect(await theme(till)).toBe("dark");
    await till.screenshot("signin");
  });

  it("the theme variables follow data-theme, and the glass card wins over utility colours", async () => {
    const looks = await till.page.evaluate(() => {
      const root = document.documentElement;
      const read = (value: string | null) => {
        if (value === null) root.removeAttribute("data-theme");
        else root.setAttribute("data-theme", value);
        const style = getComputedStyle(root);
        return ["--bg-main", "--bg-sidebar", "--text-main", "--glass-bg"]
          .map((name) => style.getPropertyValue(name).trim())
          .join(" ");
      };
      const probe = document.createElement("div");
      probe.className = "glass-card bg-[var(--bg-sidebar)] border-[var(--border-main)]";
      document.body.append(probe);
      const glass = getComputedStyle(probe);
      const card = `${glass.backgroundColor} ${glass.borderTopColor}`;
      probe.remove();
      const result = [null, "dark", "sepia", "light"].map(read);
      root.setAttribute("data-theme", "dark");
      return { result, card };
    });
    const dark = "#020617 #0f172a #f8fafc #ffffff0d";
    expect(looks.result).toEqual([dark, dark, dark, "#f1f5f9 #fff #0f172a #00000008"]);
    expect(looks.card).toBe("rgba(255, 255, 255, 0.05) rgba(255, 255, 255, 0.1)");
  });

  it("a wrong password shows the server's message in the box and in the alert", async () => {
    await fillSignIn(till, "not-the-password");
    await till.page.getByRole("button", { name: /Sign In/ }).click();
    const box = till.page.getByRole("alert");
    await box.waitFor({ timeout: 20_000 });
    await expect(box.textContent()).resolves.toBe("Invalid email or password.");
    await waitUntil("the alert", () => till.alerts().length > 0, 5_000);
    expect(till.alerts()).toEqual(["Login Error: Invalid email or password."]);
    await expect(till.page.locator("#login-password").inputValue()).resolves.toBe(
      "not-the-password",
    );
    await till.screenshot("signin-error");
  });

  it("signing in fills the board from the server and keeps the token only in the keyring", async () => {
    await signIn(till, server);
    const tables = await serverTables();
    await waitUntil(
      "every server table on the board",
      async () => {
        return (await cards(till).count()) === tables.length;
      },
      20_000,
    );
    // The root's one synchronisation at sign-in is the only caller of the categories list.
    await till.page.waitForTimeout(1_000);
    const pulls = (await server.requests()).filter((r) => r.path === "/api/billing/categories");
    expect(pulls).toHaveLength(1);
    for (const table of tables) {
      await expect(till.page.getByText(table.table_number, { exact: true }).count()).resolves.toBe(
        1,
      );
    }

    const stored = await till.invoke("plugin:secret|get_token", {});
    expect(stored.ok).toBe(true);
    const token = (stored as { value: unknown }).value;
    expect(typeof token).toBe("string");
    expect((token as string).length).toBeGreaterThan(0);
    const storage = await till.page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(storage).not.toContain(token as string);
    expect(Object.keys(JSON.parse(storage)).sort()).toEqual(["api_base", "user"]);

    await till.page.mouse.move(0, 0);
    await till.screenshot("tables-dark");
  });

  it("the settings tab switches to Light, which survives a restart", async () => {
    await till.page.getByRole("button", { name: "Settings" }).click();
    await till.page.getByText("Thermal Printer").waitFor();
    expect(await theme(till)).toBe("dark");
    await till.screenshot("settings-dark");
    await till.page.getByRole("button", { name: /Light/ }).click();
    expect(await theme(till)).toBe("light");
    await settle(till);
    await till.screenshot("settings-light");

    await till.restart();
    await till.page.getByText("Takeaway order").waitFor({ timeout: 30_000 });
    expect(await theme(till)).toBe("light");
    await waitUntil("the cached tables", async () => (await cards(till).count()) > 0, 20_000);
    await till.page.mouse.move(0, 0);
    await settle(till);
    await till.screenshot("tables-light");
  });

  it("keeps showing the cached tables while the server is down", async () => {
    const shown = await cards(till).count();
    await server.addFault({ path: "/api/*", mode: "close", count: -1 });
    try {
      await server.clearRequests();
      await goOnline(till);
      await waitUntil(
        "the board's failed table request",
        async () => (await server.requests()).some((r) => r.path === "/api/billing/tables"),
        20_000,
      );
      await till.page.waitForTimeout(500);
      await expect(cards(till).count()).resolves.toBe(shown);
      await expect(till.page.getByText("No Data Available").count()).resolves.toBe(0);
    } finally {
      await server.clearFaults();
    }
  });

  it("a reload moves no card, whether the server answers or not", async () => {
    // A server whose order is not the cache's (table numbers compared as text).
    const reversed = (await serverTables()).reverse();
    const expected = reversed.map((t) => t.table_number);
    const shownNumbers = () =>
      cards(till).evaluateAll((els) =>
        els.map((el) => el.querySelector("button > div.text-4xl")?.textContent ?? ""),
      );
    const reloaded = async () => {
      await server.clearRequests();
      await goOnline(till);
      await waitUntil(
        "the board's table request",
        async () => (await server.requests()).some((r) => r.path === "/api/billing/tables"),
        20_000,
      );
      await till.page.waitForTimeout(1_000);
    };
    await server.addFault({
      path: "/api/billing/tables",
      method: "GET",
      mode: "status",
      status: 200,
      body: { tables: reversed },
      count: -1,
    });
    try {
      await goOnline(till);
      await waitUntil(
        "the server's order",
        async () => JSON.stringify(await shownNumbers()) === JSON.stringify(expected),
        20_000,
      );
      // The cards glide to that order; once there, every further glide writes a translation
      // into a card's style.
      await till.page.waitForTimeout(1_000);
      await till.page.evaluate(() => {
        const w = window as unknown as { __glides: number };
        w.__glides = 0;
        new MutationObserver((changes) => {
          for (const change of changes) {
            if ((change.target as HTMLElement).style.transform.includes("translate")) w.__glides++;
          }
        }).observe(document.querySelector("[data-testid=tab-area]")!, {
          subtree: true,
          attributeFilter: ["style"],
        });
      });
      await reloaded();
      await server.clearFaults();
      await server.addFault({ path: "/api/*", mode: "close", count: -1 });
      await reloaded();
      expect(await shownNumbers()).toEqual(expected);
      expect(
        await till.page.evaluate(() => (window as unknown as { __glides: number }).__glides),
      ).toBe(0);
    } finally {
      await server.clearFaults();
    }
  });

  it('"Final bill" on a table without orders alerts "No active order for this table."', async () => {
    // The list says the table is busy, but its bill has no lines (paid at another counter).
    const tables = await serverTables();
    const target = tables[0];
    await server.addFault({
      path: "/api/billing/tables",
      method: "GET",
      mode: "status",
      status: 200,
      body: {
        tables: tables.map((t) =>
          t.id === target.id ? { ...t, has_orders: true, running_total: 150 } : t,
        ),
      },
      count: -1,
    });
    await server.addFault({
      path: `/api/billing/tables/${target.id}/bill`,
      mode: "status",
      status: 200,
      body: { table: { id: target.id }, line_items: [], subtotal: 0, grand_total: 0 },
      count: -1,
    });
    try {
      await goOnline(till);
      const card = cards(till).filter({ hasText: target.table_number }).first();
      const button = card.getByRole("button", { name: /Final bill/ });
      await waitUntil("the busy table's Final bill", () => button.isEnabled(), 20_000);
      const before = till.alerts().length;
      await button.click();
      await waitUntil("the alert", () => till.alerts().length > before, 10_000);
      expect(till.alerts().slice(before)).toEqual(["No active order for this table."]);
      await expect(till.page.getByRole("dialog").count()).resolves.toBe(0);
    } finally {
      await server.clearFaults();
    }
  });
});

describe.skipIf(!built)("an empty cache without a server", () => {
  it('shows "No Data Available" with the transport text', async () => {
    // A keyring of its own: the one above already holds a token.
    const ownKeyring = await startKeyring();
    const till = await launchTill({ keyring: ownKeyring });
    try {
      await till.page.getByText("Sign in to your cashier account").waitFor({ timeout: 20_000 });
      // Sign-in works, but neither the synchronisation nor the board can reach the tables.
      await server.addFault({ path: "/api/billing/tables*", mode: "close", count: -1 });
      await signIn(till, server);
      await till.page.getByText("No Data Available").waitFor({ timeout: 20_000 });
      await till.page.getByText(TRANSPORT_TEXT).waitFor();
      await till.screenshot("tables-no-data");
    } finally {
      await server.clearFaults();
      await till.stop();
      await ownKeyring.stop();
    }
  });
});
