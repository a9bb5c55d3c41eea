import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { localDb } from "../../data/localDb";
import { demoServerAvailable } from "../../server/demoServerForTests";
import { useDemoShell } from "../../server/demoShellForTests";
import type { Bill, CartLine } from "../../types";

let money: typeof import("../../money");
let sync: typeof import("../../server/sync");
let notices: typeof import("./RefusedPayments");

afterEach(cleanup);

describe.skipIf(!demoServerAvailable)("a payment the server refused", () => {
  const shell = useDemoShell();

  beforeAll(async () => {
    money = await import("../../money");
    sync = await import("../../server/sync");
    notices = await import("./RefusedPayments");
  });

  it("is told with its table, the money taken and the server's reason until dismissed", async () => {
    await sync.syncData();
    const dosa = (await localDb.getItems()).find((i) => i.id === 5)!;
    const cart: CartLine[] = [{ ...dosa, quantity: 1, cartKey: "i5" }];
    const localId = "offline-1950000000000";
    const placed = await money.submitBatch({
      mode: "table",
      tableId: 1,
      tableName: "",
      cart,
      localId,
    });
    expect(placed.kind).toBe("accepted");
    await money.loadTableBill(1);

    await shell.server.fault({ path: "/api/*", count: -1, mode: "status", status: 503 });
    const bill: Bill = await money.loadTableBill(1);
    expect(bill).toMatchObject({ offline: true, grand_total: 126 });
    const paid = await money.processPayment({
      selectedMethod: "cash",
      customerNameText: "",
      customerPhoneText: "",
      discountKind: "fixed",
      figures: money.paymentFigures(bill, "", "fixed", "130"),
      orderData: bill,
      offlineMode: true,
      tableId: 1,
      paymentTarget: "table",
      onSuccess: vi.fn(),
      pushPendingOrders: sync.pushPendingOrders,
      paymentKey: "offline-key",
    });
    expect(paid).toBeNull();
    await shell.server.control("DELETE", "/__test/faults");

    render(<notices.RefusedPayments />);
    // Meanwhile the other till was paid for the same dosa.
    const { apiClient } = await import("../../server/apiClient");
    await apiClient.post("/billing/tables/1/process-bill", {
      payment_method: "card",
      amount_paid: 126,
      order_ids: [(placed as { serverOrderId: number }).serverOrderId],
      amount_due: 126,
      idempotency_key: "other-till",
    });
    await act(() => sync.pushPendingOrders());

    const notice = await screen.findByRole("alert", {}, { timeout: 15_000 });
    expect(notice).toHaveAttribute("data-notice", "payment-refused");
    const tableNumber = (await localDb.getTables()).find((t) => t.id === 1)!.table_number;
    const [refused] = await localDb.getUnseenRefusals();
    expect(refused.refusal).toBeTruthy();
    expect(notice.textContent).toContain(`Table ${tableNumber}`);
    expect(notice.textContent).toContain("₹126 taken offline (₹130 received)");
    expect(notice.textContent).toContain(refused.refusal);
    expect(shell.sql.database().exec("SELECT status FROM pending_payments")[0].values).toEqual([
      ["refused"],
    ]);

    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await vi.waitFor(() => expect(screen.queryByRole("alert")).toBeNull(), { timeout: 15_000 });
    // Dismissed for good: a later start reads none.
    expect(await localDb.getUnseenRefusals()).toEqual([]);
  });
});
