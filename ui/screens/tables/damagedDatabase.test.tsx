// A kot.db that cannot be read, against the real demo server: named with its path, never
// touched, and the board and a table's bill still come from the server.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import path from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "../../data/connection";
import { createSqlTestBinding } from "../../data/sqlTestBinding";
import { installTestShell } from "../../data/testShell";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";
import type { Bill } from "../../types";

let TablesBoard: typeof import("../TablesBoard").TablesBoard;
let useTablesBoard: typeof import("./useTablesBoard").useTablesBoard;
let localDb: typeof import("../../data/localDb").localDb;

function Board({ onBill }: { onBill(bill: Bill): void }) {
  const board = useTablesBoard(async () => {}, onBill);
  return (
    <TablesBoard
      board={board}
      syncing={false}
      onSelectTable={() => {}}
      onSelectTakeawayDelivery={() => {}}
    />
  );
}

/** A file with tables and an order in it, cut after its first page. */
async function truncatedFile(): Promise<Uint8Array> {
  const whole = await createSqlTestBinding();
  const db = whole.database();
  db.run("CREATE TABLE tables (id INTEGER PRIMARY KEY, table_number TEXT NOT NULL, name TEXT)");
  db.run("CREATE TABLE orders (local_id TEXT PRIMARY KEY, total_amount REAL)");
  for (let i = 0; i < 400; i += 1)
    db.run("INSERT INTO tables VALUES (?, ?, ?)", [i, `${i}`, "x".repeat(200)]);
  return whole.exportFile().slice(0, 4096);
}

function randomFile(): Uint8Array {
  const bytes = new Uint8Array(8192);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919 + 13) % 251;
  return bytes;
}

describe.skipIf(!demoServerAvailable)("a damaged kot.db", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    ({ TablesBoard } = await import("../TablesBoard"));
    ({ useTablesBoard } = await import("./useTablesBoard"));
    ({ localDb } = await import("../../data/localDb"));
  });
  afterEach(() => {
    cleanup();
    resetConnectionForTests();
    installTestShell({ ...shell.handlers, ...shell.sql.handlers });
  });

  it.each([
    ["random bytes", async () => randomFile()],
    ["a truncated file", truncatedFile],
  ])("holding %s is named with its path and left alone", async (_kind, makeFile) => {
    const bytes = await makeFile();
    const damaged = await createSqlTestBinding(bytes);
    resetConnectionForTests();
    installTestShell({ ...shell.handlers, ...damaged.handlers });
    // A busy table, so that its bill comes from the server alone.
    const { apiClient } = await import("../../server/apiClient");
    await apiClient.post("/billing/orders", {
      table_id: 2,
      order_type: "dine_in",
      items: [{ item_id: 5, quantity: 1 }],
    });

    const onBill = vi.fn();
    render(<Board onBill={onBill} />);
    const notice = await screen.findByRole("alert", undefined, { timeout: 10000 });
    expect(notice).toHaveAttribute("data-notice", "database-damaged");
    expect(notice.textContent).toContain(path.join(shell.appData, "kot.db"));
    expect(notice.textContent).toMatch(
      /damaged \((file is not a database|database disk image is malformed)\)/,
    );
    // The server's tables are on the board, with no database error panel.
    const cards = await waitFor(
      () => {
        const found = screen.getAllByRole("button", { name: /Final bill/ });
        expect(found.length).toBeGreaterThan(1);
        return found;
      },
      { timeout: 10000 },
    );
    expect(screen.queryByText("No Data Available")).toBeNull();

    const busyCard = cards.find((b) => !(b as HTMLButtonElement).disabled)!;
    await userEvent.click(busyCard);
    await waitFor(() => expect(onBill).toHaveBeenCalledTimes(1), { timeout: 10000 });
    expect(onBill.mock.calls[0][0]).toMatchObject({ table: { id: 2 }, offline: false });

    // Once named, the file gets no further statement: nothing is written to it or over it.
    const sent = damaged.statements.length;
    expect(damaged.statements.every((q) => q.startsWith("CREATE TABLE IF NOT EXISTS"))).toBe(true);
    await expect(localDb.saveOrder({ local_id: "offline-1", total_amount: 5 }, [])).rejects.toThrow(
      /is damaged/,
    );
    await expect(localDb.getTables()).rejects.toThrow(/is damaged/);
    expect(damaged.statements).toHaveLength(sent);
  });
});
