import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bill } from "../../types";

const db = vi.hoisted(() => ({
  savePendingPayment: vi.fn(),
  markOrdersPaidOfflineForTable: vi.fn(),
  clearBillSnapshot: vi.fn(),
  getInstallationId: vi.fn(),
  getServerIdsOf: vi.fn(),
}));
const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), delete: vi.fn() }));
const printing = vi.hoisted(() => ({ printThermal: vi.fn() }));
const sync = vi.hoisted(() => ({ pushPendingOrders: vi.fn() }));
const calls = vi.hoisted(() => [] as string[]);

vi.mock("../../data/localDb", () => ({ localDb: db, isDesktopShell: () => true }));
vi.mock("../../server/apiClient", () => ({
  apiClient: api,
  // The contract's rule: the server's message, else the error's own, else the fallback.
  errorMessage: (
    err: { message?: string; response?: { data?: { message?: unknown } } },
    fallback: string,
  ) => {
    const server = err?.response?.data?.message;
    if (typeof server === "string" && server) return server;
    return (typeof err?.message === "string" && err.message) || fallback;
  },
}));
vi.mock("../../bills/print", () => printing);
vi.mock("../../bills/printedTexts", () => ({
  buildOfflineBillText: (
    _bill: Bill,
    method: string,
    paid: number,
    change: number,
    totals: object,
  ) => `OFFLINE ${method} ${paid} ${change} ${JSON.stringify(totals)}`,
}));
vi.mock("../../server/sync", () => ({
  useSync: () => ({ pushPendingOrders: sync.pushPendingOrders }),
}));

import { PaymentModal, type PaymentModalProps } from "./PaymentModal";

const tableBill = (over: Partial<Bill> = {}): Bill => ({
  table: { id: 4, table_number: "4", name: "Patio" },
  line_items: [
    {
      order_id: 1,
      order_item_id: 1,
      order_no: "A",
      item_name: "Thali",
      quantity: 1,
      price: 525,
      subtotal: 525,
    },
  ],
  // A server order and a batch the server does not have yet.
  orders: [
    { id: 1, order_no: "A", grand_total: 525 },
    { id: "offline-1700000000001", order_no: "0000000001", grand_total: 0 },
  ],
  subtotal: 525,
  grand_total: 551.25,
  ...over,
});
const paymentKey = expect.stringMatching(/^[0-9a-f]{32}$/);

let onSuccess: ReturnType<typeof vi.fn<(change: number) => Promise<void>>>;
beforeEach(() => {
  calls.length = 0;
  onSuccess = vi.fn(async () => void calls.push("onSuccess"));
  sync.pushPendingOrders.mockImplementation(async () => void calls.push("push"));
  api.post.mockImplementation(async (path: string) => {
    calls.push(`post ${path}`);
    return { data: { thermal_bill: "SERVER BILL", change_amount: 48 } };
  });
  printing.printThermal.mockResolvedValue(true);
  db.savePendingPayment.mockImplementation(async () => void calls.push("queue"));
  db.markOrdersPaidOfflineForTable.mockImplementation(async () => void calls.push("mark"));
  db.clearBillSnapshot.mockImplementation(async () => void calls.push("clear"));
  db.getInstallationId.mockResolvedValue("till-1");
  // The push has sent every batch of the bill.
  db.getServerIdsOf.mockImplementation(
    async (ids: string[]) => new Map(ids.map((id, i) => [id, 900 + i])),
  );
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

function open(props: Partial<PaymentModalProps> = {}) {
  const onClose = vi.fn();
  const view = render(
    <PaymentModal orderData={tableBill()} onClose={onClose} onSuccess={onSuccess} {...props} />,
  );
  return { onClose, view };
}
const received = () => screen.getAllByRole("spinbutton")[1] as HTMLInputElement;
const discount = () => screen.getByRole("spinbutton", { name: "Discount value" });
const processButton = () => screen.getByRole("button", { name: /Process & print bill/ });
const totalsRow = (label: string) => within(screen.getByTestId("totals")).queryByText(label);
const row = (label: string) => totalsRow(label)?.nextElementSibling?.textContent;

describe("figures", () => {
  it("opens a 525.00 bill at 552 due, 552 received and no change", () => {
    open();
    expect(screen.getByText("Final bill & payment")).toBeInTheDocument();
    expect(screen.getByText("Table 4 • Subtotal ₹525.00")).toBeInTheDocument();
    expect(row("Subtotal")).toBe("₹525.00");
    expect(row("Taxable")).toBe("₹525.00");
    expect(row("SGST 2.5%")).toBe("₹13.13");
    expect(row("CGST 2.5%")).toBe("₹13.12");
    expect(totalsRow("Discount")).toBeNull();
    expect(screen.getByTestId("grand-total")).toHaveTextContent("₹552");
    expect(screen.getByTestId("amount-due")).toHaveTextContent("₹552");
    expect(received().value).toBe("552");
    expect(screen.getByTestId("change-due")).toHaveTextContent("₹0");
    expect(processButton()).toBeEnabled();
    expect(screen.queryByText(/^Offline:/)).toBeNull();
  });

  it("shows the change and disables short or empty amounts", async () => {
    open();
    await userEvent.clear(received());
    await userEvent.type(received(), "600");
    expect(screen.getByTestId("change-due")).toHaveTextContent("₹48");
    expect(processButton()).toBeEnabled();
    await userEvent.clear(received());
    await userEvent.type(received(), "551");
    expect(processButton()).toBeDisabled();
    await userEvent.clear(received());
    expect(screen.getByTestId("change-due")).toHaveTextContent("₹0");
    expect(processButton()).toBeDisabled();
  });

  it("applies a 10 % discount and resets the amount received to the new amount due", async () => {
    open();
    await userEvent.clear(received());
    await userEvent.type(received(), "1000");
    await userEvent.click(screen.getByRole("button", { name: "Percent %" }));
    expect(discount()).toHaveAttribute("placeholder", "e.g. 10 for 10%");
    expect(discount()).toHaveAttribute("step", "0.1");
    await userEvent.type(discount(), "10");
    expect(row("Discount")).toBe("−₹52.50");
    expect(row("Taxable")).toBe("₹472.50");
    expect(row("SGST 2.5%")).toBe("₹11.82");
    expect(row("CGST 2.5%")).toBe("₹11.81");
    expect(screen.getByTestId("grand-total")).toHaveTextContent("₹497");
    expect(received().value).toBe("497");
  });

  it("lets a discount above the subtotal bring the amount due to 0", async () => {
    open();
    await userEvent.type(discount(), "900");
    expect(screen.getByTestId("amount-due")).toHaveTextContent("₹0");
    expect(received().value).toBe("0");
    expect(processButton()).toBeEnabled();
  });

  it("keeps an empty bill from being processed whatever is typed", async () => {
    open({ orderData: tableBill({ line_items: [], subtotal: 0, grand_total: 0 }) });
    await userEvent.clear(received());
    await userEvent.type(received(), "100");
    expect(processButton()).toBeDisabled();
  });

  it("names a takeaway order by the order id when the bill has no number, and notes offline mode", () => {
    const bill = tableBill({ order_type: "takeaway", order: { id: 42 } });
    const { view } = open({ orderData: bill, paymentTarget: "order", orderId: 42 });
    expect(screen.getByText("Takeaway #42 • Subtotal ₹525.00")).toBeInTheDocument();
    view.rerender(
      <PaymentModal orderData={tableBill()} offlineMode onClose={vi.fn()} onSuccess={onSuccess} />,
    );
    expect(
      screen.getByText(
        "Offline: payment is saved on this device and sent to the server when you are back online (after orders sync).",
      ),
    ).toBeInTheDocument();
  });

  it("starts afresh when another bill is given", async () => {
    const { view } = open();
    await userEvent.type(screen.getByPlaceholderText("Name"), "Asha");
    await userEvent.click(screen.getByRole("button", { name: /Card/ }));
    await userEvent.type(discount(), "25");
    const other = tableBill({ table: { id: 5, table_number: "5", name: "" }, subtotal: 100 });
    view.rerender(<PaymentModal orderData={other} onClose={vi.fn()} onSuccess={onSuccess} />);
    expect(screen.getByPlaceholderText("Name")).toHaveValue("");
    expect(discount()).toHaveValue(null);
    expect(screen.getByRole("button", { name: /Cash/ })).toHaveAttribute("aria-pressed", "true");
    expect(received().value).toBe("105");
  });
});

describe("processing", () => {
  it("pushes the outbox, then posts the table's request and prints the server's bill", async () => {
    open();
    await userEvent.type(screen.getByPlaceholderText("Name"), "   ");
    await userEvent.type(screen.getByPlaceholderText("Phone"), " 98765 ");
    await userEvent.click(screen.getByRole("button", { name: /UPI \/ Wallet/ }));
    await userEvent.click(screen.getByRole("button", { name: "Percent %" }));
    await userEvent.type(discount(), "10");
    await userEvent.clear(received());
    await userEvent.type(received(), "500");
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith(48));
    // The settled table's stored bill goes, so it cannot come back offline.
    expect(calls).toEqual(["push", "post /billing/tables/4/process-bill", "clear", "onSuccess"]);
    expect(api.post.mock.calls[0][1]).toEqual({
      payment_method: "digital_wallet",
      amount_paid: 500,
      notes: "Corvane Desk - Table 4",
      customer_phone: "98765",
      discount_type: "percentage",
      discount_amount: 10,
      order_ids: [1],
      local_ids: ["offline-1700000000001"],
      installation_id: "till-1",
      amount_due: 497,
      idempotency_key: paymentKey,
    });
    expect(printing.printThermal).toHaveBeenCalledWith("SERVER BILL");
    expect(db.savePendingPayment).not.toHaveBeenCalled();
  });

  it.each([
    ["a change of 0 from the server", { change_amount: 0 }, 0],
    ["no change from the server", {}, 48],
  ])("settles an order and passes on %s", async (_case, reply, change) => {
    api.post.mockResolvedValue({ data: reply });
    const bill = tableBill({ order_type: "takeaway", order: { id: 42, order_no: "1042" } });
    open({ orderData: bill, paymentTarget: "order", orderId: 42 });
    await userEvent.clear(received());
    await userEvent.type(received(), "600");
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith(change));
    expect(api.post.mock.calls[0][0]).toBe("/billing/orders/42/process-bill");
    expect(api.post.mock.calls[0][1]).toMatchObject({
      notes: "Corvane — takeaway #1042",
      order_ids: [42],
      amount_due: 552,
      idempotency_key: paymentKey,
    });
    // No discount entered: none is sent, as a replayed payment sends none.
    for (const field of ["customer_name", "local_ids", "discount_type", "discount_amount"]) {
      expect(api.post.mock.calls[0][1]).not.toHaveProperty(field);
    }
    expect(printing.printThermal).not.toHaveBeenCalled();
  });

  it.each([
    ["an unreachable server", "connection refused", "Payment processing failed"],
    [
      "a refusing server",
      {
        message: "Request failed (422)",
        response: { status: 422, data: { message: "Bill already paid" } },
      },
      "Bill already paid",
    ],
  ])(
    "shows the error of %s and retries the whole branch, as the same payment",
    async (_case, failure, text) => {
      api.post.mockRejectedValueOnce(failure);
      open();
      await userEvent.click(processButton());
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(db.savePendingPayment).not.toHaveBeenCalled();
      expect(onSuccess).not.toHaveBeenCalled();
      await userEvent.click(processButton());
      await waitFor(() => expect(onSuccess).toHaveBeenCalled());
      expect(sync.pushPendingOrders).toHaveBeenCalledTimes(2);
      expect(screen.queryByRole("alert")).toBeNull();
      const [first, again] = api.post.mock.calls.map((c) => c[1].idempotency_key);
      expect(again).toBe(first);
    },
  );

  it("gives a new dialog of a bill whose payment failed the same key, and none after success", async () => {
    api.post.mockRejectedValueOnce("connection refused");
    const first = open();
    await userEvent.click(processButton());
    await screen.findByRole("alert");
    first.view.unmount();
    open();
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    cleanup();
    open();
    await userEvent.click(processButton());
    await waitFor(() => expect(api.post).toHaveBeenCalledTimes(3));
    const keys = api.post.mock.calls.map((c) => c[1].idempotency_key);
    expect(keys[1]).toBe(keys[0]);
    expect(keys[2]).not.toBe(keys[1]);
  });

  it("takes another bill as another payment, with its own key", async () => {
    const { view } = open();
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    view.rerender(
      <PaymentModal
        orderData={tableBill({ table: { id: 5, table_number: "5", name: null } })}
        onClose={vi.fn()}
        onSuccess={onSuccess}
      />,
    );
    await userEvent.click(processButton());
    await waitFor(() => expect(api.post).toHaveBeenCalledTimes(2));
    const [first, second] = api.post.mock.calls.map((c) => c[1].idempotency_key);
    expect(second).not.toBe(first);
  });

  it("still completes when the bill text cannot be printed", async () => {
    printing.printThermal.mockRejectedValue("Printer name is required on Windows");
    open();
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith(48));
    expect(console.error).toHaveBeenCalledWith("Bill printing failed:", expect.anything());
  });

  it("queues an offline table payment, marks and clears the table, prints the offline bill", async () => {
    printing.printThermal.mockRejectedValue("no printer");
    open({ offlineMode: true, tableId: 4 });
    await userEvent.type(screen.getByPlaceholderText("Name"), "  ");
    await userEvent.clear(received());
    await userEvent.type(received(), "600");
    await userEvent.click(processButton());
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith(48));
    expect(calls).toEqual(["queue", "mark", "clear", "onSuccess"]);
    expect(db.savePendingPayment).toHaveBeenCalledWith({
      table_id: 4,
      payment_method: "cash",
      amount_paid: 600,
      grand_total: 552,
      notes: "Offline — Table 4",
      customer_name: null,
      customer_phone: null,
      discount_amount: 0,
      discount_type: "fixed",
      idempotency_key: paymentKey,
      order_ids: [1],
      local_ids: ["offline-1700000000001"],
    });
    expect(db.markOrdersPaidOfflineForTable).toHaveBeenCalledWith(4, ["offline-1700000000001"]);
    expect(db.clearBillSnapshot).toHaveBeenCalledWith(4);
    expect(printing.printThermal.mock.calls[0][0]).toBe(
      'OFFLINE cash 600 48 {"subtotal":525,"discount":0,"taxable":525,"sgst":13.13,"cgst":13.12,"grandTotal":551.25,"customerName":"","customerPhone":"","orderType":"dine_in"}',
    );
    expect(console.error).toHaveBeenCalledWith("Offline receipt print failed:", "no printer");
    expect(api.post).not.toHaveBeenCalled();
    expect(sync.pushPendingOrders).not.toHaveBeenCalled();
  });

  it("refuses an offline payment without a table and writes nothing", async () => {
    open({ offlineMode: true, orderData: tableBill({ table: null }) });
    await userEvent.click(processButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Cannot save offline payment without a table.",
    );
    expect(db.savePendingPayment).not.toHaveBeenCalled();
    expect(processButton()).toBeEnabled();
  });

  it("shows a spinner and disables Cancel while processing; close still works", async () => {
    let finish: () => void = () => {};
    sync.pushPendingOrders.mockReturnValue(new Promise<void>((r) => (finish = r)));
    const { onClose } = open();
    await userEvent.click(processButton());
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(screen.getByRole("status")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalled();
    finish();
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
  });
});
