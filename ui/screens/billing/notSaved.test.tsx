// A batch that kot.db will not keep, against the real demo server and a real SQLite file: the
// cashier reads why, nothing is posted or printed, and the cart stays for another try.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import path from "node:path";
import type { Database } from "sql.js";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";

let BillingScreen: typeof import("./BillingScreen").BillingScreen;
let sync: typeof import("../../server/sync");

/** Fills every page the file may still use with rows smaller than a batch's, as a full disk does. */
function fillTheDisk(db: Database): () => void {
  const pages = db.exec("PRAGMA page_count")[0].values[0][0];
  db.run(`PRAGMA max_page_count = ${pages}`);
  for (const insert of [
    "INSERT INTO orders (local_id) VALUES (?)",
    "INSERT INTO order_items (order_local_id) VALUES (?)",
  ]) {
    try {
      for (let i = 0; ; i += 1) db.run(insert, [`f${i}`]);
    } catch {
      /* full */
    }
  }
  return () => {
    db.run("DELETE FROM order_items");
    db.run("DELETE FROM orders");
    db.run("PRAGMA max_page_count = 1073741823");
  };
}

/** The outbox as a newer version might leave it: a column this version does not fill. */
function newerLayout(db: Database): () => void {
  const [[created]] = db.exec("SELECT sql FROM sqlite_master WHERE name = 'orders'")[0].values;
  db.run("DROP TABLE orders");
  db.run(String(created).replace(/\)\s*$/, ", shift_id INTEGER NOT NULL)"));
  return () => {
    db.run("DROP TABLE orders");
    db.run(String(created));
  };
}

function readOnly(db: Database): () => void {
  db.run("PRAGMA query_only = 1");
  return () => db.run("PRAGMA query_only = 0");
}

describe.skipIf(!demoServerAvailable)("a batch kot.db will not keep", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    ({ BillingScreen } = await import("./BillingScreen"));
    sync = await import("../../server/sync");
  });
  afterEach(cleanup);

  it.each<[string, (db: Database) => () => void, (file: string) => string]>([
    ["read-only", readOnly, (file) => `The local database ${file} is read-only.`],
    [
      "a full disk",
      fillTheDisk,
      (file) => `The disk that holds the local database ${file} is full.`,
    ],
    [
      "a newer layout",
      newerLayout,
      (file) =>
        `The local database ${file} was made by a newer version of Pelmora Till or changed by another program (NOT NULL constraint failed: orders.shift_id), and this version cannot save orders in it.`,
    ],
  ])("%s: the cashier is told why", async (_case, breakFile, reason) => {
    await sync.syncData();
    render(<BillingScreen mode="table" tableId={1} tableName="Patio" onBack={() => {}} />);
    const dosa = await screen.findByRole("button", { name: /Masala Dosa/ });
    await userEvent.click(dosa);
    await shell.server.control("DELETE", "/__test/requests");
    const mend = breakFile(shell.sql.database());
    try {
      await userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));
      const notice = await screen.findByRole("alert");
      expect(notice).toHaveAttribute("data-notice", "order-not-saved");
      expect(notice.textContent).toBe(
        `This order was not saved. ${reason(path.join(shell.appData, "kot.db"))} Nothing went to the kitchen or the server; the cart is kept.`,
      );
    } finally {
      mend();
    }
    expect(await shell.postsTo("/api/billing/orders")).toEqual([]);
    expect(shell.printed).toEqual([]);
    expect(screen.getAllByTestId("cart-line")).toHaveLength(1);

    // Put right, the same cart goes through and the notice goes.
    await userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(await shell.postsTo("/api/billing/orders")).toHaveLength(1);
  });
});
