// A confirmed batch whose kitchen ticket did not print, against the real demo server: the batch
// stands and the cashier is told which printer failed, or that none is set, and why.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { localDb } from "../../data/localDb";
import { installTestShell } from "../../data/testShell";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";
import { SettingsStore } from "../../settings";
import type { BillingMode, CartLine } from "../../types";

let money: typeof import("../../money");
let sync: typeof import("../../server/sync");
let UnprintedKots: typeof import("./UnprintedKots").UnprintedKots;

// The host's answers: no name, a name that no queue has, and the kitchen's queue.
const LP_FAILED = "lp exited with status: exit code: 1";
function hostPrinter(printed: string[]) {
  return (payload: unknown) => {
    const { text, printer } = payload as { text: string; printer: string | null };
    if (!printer) throw "Printer name is required on Windows";
    if (printer !== "Kitchen") throw LP_FAILED;
    printed.push(text);
    return null;
  };
}

describe.skipIf(!demoServerAvailable)("a kitchen ticket that did not print", () => {
  const shell = useDemoShell();
  let printed: string[];

  beforeAll(async () => {
    money = await import("../../money");
    sync = await import("../../server/sync");
    ({ UnprintedKots } = await import("./UnprintedKots"));
  });
  afterEach(() => {
    cleanup();
    money.dismissUnprintedKots(money.unprintedKots().map((kot) => kot.id));
    SettingsStore.remove("printer_name");
  });

  it.each<[string, BillingMode, string | null, Record<string, unknown> | null, string | null]>([
    [
      "online, a printer name with a typo: neither the server's nor the local KOT prints",
      "table",
      "Kitchn",
      null,
      `The kitchen ticket for Patio did not print on printer "Kitchn": ${LP_FAILED}. The order is confirmed: tell the kitchen, and check the printer and its name in Settings.`,
    ],
    [
      "offline, no printer set: the local KOT does not print",
      "table",
      null,
      { path: "/api/billing/orders", method: "POST", count: 1, mode: "close" },
      "The kitchen ticket for Patio did not print: no printer is set. The order is confirmed: tell the kitchen, and choose the printer in Settings.",
    ],
    [
      "a takeaway taken by the server, no printer set",
      "takeaway",
      null,
      null,
      "The kitchen ticket for a takeaway did not print: no printer is set. The order is confirmed: tell the kitchen, and choose the printer in Settings.",
    ],
    [
      "the server's KOT text not fetched, the local KOT printed: nothing to tell",
      "table",
      "Kitchen",
      { path: "/api/billing/kots/*", count: 1, mode: "status", status: 500 },
      null,
    ],
  ])("%s", async (_case, mode, printer, fault, told) => {
    printed = [];
    installTestShell({
      ...shell.handlers,
      ...shell.sql.handlers,
      print_thermal: hostPrinter(printed),
    });
    if (printer) SettingsStore.set("printer_name", printer);
    await sync.syncData();
    const dosa = (await localDb.getItems()).find((i) => i.id === 5)!;
    const cart: CartLine[] = [{ ...dosa, quantity: 2, cartKey: "i5" }];
    if (fault) await shell.server.fault(fault);
    render(<UnprintedKots />);

    const localId = "offline-1960000000000";
    const outcome = await money.submitBatch({
      mode,
      tableId: mode === "table" ? 1 : undefined,
      tableName: mode === "table" ? "Patio" : "Takeaway",
      cart,
      localId,
    });
    // The batch stands either way: on the server, or kept for the push.
    const queued = fault?.mode === "close";
    expect(outcome.kind).toBe(queued ? "queued" : "accepted");
    const waiting = (await localDb.getUnsyncedOrders()).map((order) => order.local_id);
    expect(waiting).toEqual(queued ? [localId] : []);

    const notices = screen.queryAllByRole("alert");
    if (told === null) {
      expect(notices).toEqual([]);
      expect(printed).toHaveLength(1);
      return;
    }
    expect(printed).toEqual([]);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toHaveAttribute("data-notice", "kot-not-printed");
    expect(notices[0]).toHaveTextContent(told);
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryAllByRole("alert")).toEqual([]);
  });

  it("tells tickets that failed the same way in one notice, and dismisses them together", async () => {
    const { noteUnprintedKot } = await import("../../money/unprintedKots");
    noteUnprintedKot({ localId: "offline-1", mode: "table", tableName: "Patio" }, null, "x");
    noteUnprintedKot(
      { localId: "offline-2", mode: "table", tableName: "Booth" },
      "Kitchn",
      LP_FAILED,
    );
    noteUnprintedKot({ localId: "offline-3", mode: "delivery", tableName: "Delivery" }, null, "y");
    render(<UnprintedKots />);
    expect(screen.getAllByRole("alert").map((notice) => notice.textContent)).toEqual([
      "2 kitchen tickets did not print (Patio, a delivery): no printer is set. The orders are confirmed: tell the kitchen, and choose the printer in Settings.Dismiss",
      `The kitchen ticket for Booth did not print on printer "Kitchn": ${LP_FAILED}. The order is confirmed: tell the kitchen, and check the printer and its name in Settings.Dismiss`,
    ]);
    await userEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(money.unprintedKots().map((kot) => kot.localId)).toEqual(["offline-2"]);
  });
});
