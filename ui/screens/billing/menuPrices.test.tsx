// Prices the server sends that are no amount, from the menu pull into kot.db and onto the menu.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";

let sync: typeof import("../../server/sync");
let BillingScreen: typeof import("./BillingScreen").BillingScreen;

// Each bad price, as JSON can carry it (NaN and Infinity only as text).
const BAD_PRICES: [string, unknown][] = [
  ["NaN as text", "NaN"],
  ["Infinity as text", "Infinity"],
  ["1e308 as text", "1e308"],
  ["1e308", 1e308],
  ["an empty text", ""],
  ["null", null],
  ["digits and letters", "12abc"],
  ["a negative price", -40],
  ["a huge price", 5e9],
  ["a list", [12]],
];

const item = (id: number, name: string, price: unknown, variants?: unknown[]) => ({
  id,
  category_id: 1,
  name,
  price,
  image: null,
  thumbnail_url: null,
  sort_order: id,
  ...(variants ? { variants } : {}),
});

describe.skipIf(!demoServerAvailable)("prices that are no amount", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    sync = await import("../../server/sync");
    ({ BillingScreen } = await import("./BillingScreen"));
  });
  afterEach(cleanup);

  it("are left out of the cache and the menu, logged; the rest is sold at its price", async () => {
    const served = [
      item(1, "Good Dosa", 120),
      item(2, "Text Priced Idli", "99.5"),
      ...BAD_PRICES.map(([name, price], i) => item(10 + i, "Bad " + name, price)),
      item(3, "Lassi", 50, [
        { id: 31, name: "Sweet", price: 60 },
        { id: 32, name: "Broken", price: "NaN" },
        { id: 33, name: "Endless", price: "Infinity" },
      ]),
    ];
    await shell.server.fault({
      path: "/api/billing/items",
      method: "GET",
      count: 1,
      mode: "status",
      status: 200,
      body: { items: served },
    });
    expect(await sync.syncData()).toBeNull();

    const rows = shell.sql.database().exec("SELECT id, price, typeof(price) FROM items");
    expect(rows[0].values).toEqual([
      [1, 120, "real"],
      [2, 99.5, "real"],
      [3, 50, "real"],
    ]);
    const variants = shell.sql.database().exec("SELECT id, price, typeof(price) FROM variants");
    expect(variants[0].values).toEqual([[31, 60, "real"]]);
    const warned = vi.mocked(console.warn).mock.calls.map((c) => String(c[0]));
    for (let i = 0; i < BAD_PRICES.length; i += 1) {
      expect(warned).toContain(`[Menu] item ${10 + i} left out: its price is not an amount`);
    }
    expect(warned).toContain("[Menu] variant 32 of item 3 left out: its price is not an amount");

    render(<BillingScreen mode="table" tableId={1} tableName="T1" onBack={() => {}} />);
    await screen.findByText("Good Dosa", undefined, { timeout: 5000 });
    expect(screen.getByText("₹99.5")).toBeInTheDocument();
    expect(screen.queryByText(/^Bad /)).toBeNull();
    expect(document.body.textContent).not.toMatch(/NaN|Infinity|e\+/);

    // What can be sold sums to a number, and the batch is stored with it.
    const user = userEvent.setup();
    await user.click(screen.getByText("Good Dosa"));
    await user.click(screen.getByText("Text Priced Idli"));
    await user.click(screen.getByText("Lassi"));
    await user.click(await screen.findByText("Sweet", undefined, { timeout: 5000 }));
    expect(screen.queryByText("Broken")).toBeNull();
    await user.click(screen.getByRole("button", { name: /Confirm order/ }));
    const totals = () =>
      shell.sql.database().exec("SELECT total_amount FROM orders")[0]?.values ?? [];
    await waitFor(() => expect(totals()).toEqual([[279.5]]), { timeout: 10000 });
  });
});
