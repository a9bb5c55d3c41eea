import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bill, CachedMenuItem, Category } from "../../types";
import { isInFlight } from "../../money/inFlight";
import { dismissUnprintedKots, noteUnprintedKot, unprintedKots } from "../../money/unprintedKots";

const db = vi.hoisted(() => ({
  getCategories: vi.fn(),
  getItems: vi.fn(),
  saveOrder: vi.fn(),
  markSynced: vi.fn(),
  deleteOrderItemRow: vi.fn(),
  getInstallationId: vi.fn(),
  withdrawOrder: vi.fn(),
  forgetWithdrawnOrder: vi.fn(),
  markInDoubt: vi.fn(),
  clearDoubt: vi.fn(),
  markAwaitingPayment: vi.fn(),
  markOrderPaid: vi.fn(),
}));
const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), delete: vi.fn() }));
const loaders = vi.hoisted(() => ({ loadTableBill: vi.fn(), loadOrderBill: vi.fn() }));
const printing = vi.hoisted(() => ({ printThermal: vi.fn(), chosenPrinter: vi.fn() }));

vi.mock("../../data/localDb", () => ({ localDb: db, isDesktopShell: () => true }));
vi.mock("../../server/apiClient", () => ({ apiClient: api, serverShows: () => false }));
vi.mock("../../bills/billLoader", () => ({ loadOrderBill: loaders.loadOrderBill }));
vi.mock("../../money/tableBill", () => ({ loadTableBill: loaders.loadTableBill }));
vi.mock("../../bills/print", () => printing);
vi.mock("../../bills/printedTexts", () => ({
  ORDER_TYPE_LABELS: { dine_in: "Dine In", takeaway: "Takeaway", delivery: "Delivery" },
  buildLocalKotText: (ref: string, type: string, lines: unknown) =>
    `LOCAL KOT ${ref} ${type} ${JSON.stringify(lines)}`,
  buildBillPreviewText: (bill: Bill) => `PREVIEW ${bill.grand_total}`,
}));
vi.mock("../../server/thumbnailCache", () => ({
  thumbnailSrc: async (p: string) => `asset://localhost/${encodeURIComponent("/data/" + p)}`,
}));
vi.mock("../payment/PaymentModal", () => ({
  PaymentModal: (props: {
    paymentTarget: string;
    orderId?: number;
    onSuccess: (c: number) => void;
    onClose: () => void;
  }) => (
    <div role="dialog" aria-label="payment">
      {`${props.paymentTarget} ${props.orderId ?? "-"}`}
      <button onClick={() => props.onSuccess(12.5)}>pay now</button>
      <button onClick={props.onClose}>cancel payment</button>
    </div>
  ),
}));

import { BillingScreen, ORDER_IN_DOUBT_TEXT } from "./BillingScreen";

const categories: Category[] = [
  { id: 1, name: "Starters", slug: null, sort_order: 1 },
  { id: 2, name: "Drinks", slug: null, sort_order: 2 },
];
const menu = (over: Partial<CachedMenuItem>): CachedMenuItem => ({
  id: 1,
  category_id: 1,
  name: "Item",
  price: 10,
  image: null,
  thumbnail_url: null,
  local_image_path: null,
  sort_order: null,
  variants: [],
  ...over,
});
const items = [
  menu({ id: 10, name: "Paneer Tikka", price: 120, local_image_path: "thumbnails/10-p.jpg" }),
  menu({
    id: 11,
    name: "Lassi",
    category_id: 2,
    price: 50,
    image: "http://img/lassi.png",
    variants: [
      { id: 3, name: "Sweet", price: 60 },
      { id: 4, name: "Salted", price: 55 },
    ],
  }),
  menu({ id: 12, name: "Water", category_id: 2, price: 0 }),
];
const emptyBill = (offline = false): Bill => ({
  table: { id: 4, table_number: "4", name: "Patio" },
  line_items: [],
  subtotal: 0,
  grand_total: 0,
  offline,
});

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((t) => void alerts.push(String(t)));
  vi.spyOn(window, "confirm").mockReturnValue(true);
  vi.spyOn(console, "error").mockImplementation(() => {});
  db.getCategories.mockResolvedValue(categories);
  db.getItems.mockResolvedValue(items);
  db.saveOrder.mockResolvedValue(undefined);
  db.markSynced.mockResolvedValue(undefined);
  db.markInDoubt.mockResolvedValue(undefined);
  db.clearDoubt.mockResolvedValue(undefined);
  db.markAwaitingPayment.mockResolvedValue(undefined);
  db.markOrderPaid.mockResolvedValue(undefined);
  db.deleteOrderItemRow.mockResolvedValue(undefined);
  db.getInstallationId.mockResolvedValue("till-7");
  loaders.loadTableBill.mockResolvedValue(emptyBill());
  printing.printThermal.mockResolvedValue(true);
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => true });
});
afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

const renderTable = (onBack = vi.fn()) => {
  render(<BillingScreen mode="table" tableId={4} tableName="Patio" onBack={onBack} />);
  return onBack;
};
const card = (name: RegExp) =>
  screen.getAllByRole("button", { name }).find((b) => b.classList.contains("glass-card"))!;
const cartLines = () => screen.queryAllByTestId("cart-line");

describe("menu and cart", () => {
  it("shows the local menu with prices, variant counts and the cached thumbnail", async () => {
    renderTable();
    await screen.findByText("Paneer Tikka");
    expect(screen.getByText("₹120")).toBeInTheDocument();
    expect(screen.getByText("2 Variants")).toBeInTheDocument();
    expect(screen.getAllByText("Standard")).toHaveLength(2);
    await waitFor(() =>
      expect(screen.getByAltText("Paneer Tikka")).toHaveAttribute(
        "src",
        `asset://localhost/${encodeURIComponent("/data/thumbnails/10-p.jpg")}`,
      ),
    );
    expect(screen.getByAltText("Lassi")).toHaveAttribute("src", "http://img/lassi.png");
    await userEvent.click(screen.getByRole("button", { name: "Drinks" }));
    expect(screen.queryByText("Paneer Tikka")).not.toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("Search items..."), "WAT");
    expect(screen.getByText("Water")).toBeInTheDocument();
    expect(screen.queryByText("Lassi")).not.toBeInTheDocument();
  });

  it("opens the picker for an item with variants; closing it adds nothing", async () => {
    renderTable();
    await screen.findByText("Lassi");
    for (const close of [
      () => screen.getByRole("button", { name: "Close" }),
      () => screen.getByRole("button", { name: "Cancel" }),
      () => screen.getByTestId("variant-backdrop"),
    ]) {
      await userEvent.click(card(/Lassi/));
      expect(screen.getByText("Select a variant to add to order")).toBeInTheDocument();
      await userEvent.click(close());
      expect(screen.queryByText("Select a variant to add to order")).not.toBeInTheDocument();
    }
    expect(screen.getByText("Empty Cart")).toBeInTheDocument();

    await userEvent.click(card(/Lassi/));
    await userEvent.click(within(screen.getByRole("dialog")).getByText("Sweet"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(within(cartLines()[0]).getByText("Lassi (Sweet)")).toBeInTheDocument();
    expect(within(cartLines()[0]).getByText("₹60")).toBeInTheDocument();
  });

  it("steps quantities, hides Clear at a zero total and clears without asking", async () => {
    renderTable();
    await screen.findByText("Paneer Tikka");
    await userEvent.click(card(/Paneer Tikka/));
    await userEvent.click(card(/Paneer Tikka/));
    expect(within(cartLines()[0]).getByText("2")).toBeInTheDocument();
    expect(screen.getByText("₹240")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(window.confirm).not.toHaveBeenCalled();
    expect(screen.getByText("Empty Cart")).toBeInTheDocument();

    await userEvent.click(card(/Water/));
    expect(screen.queryByRole("button", { name: "Clear" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Confirm order & KOT/ })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Decrease Water" }));
    expect(screen.getByText("Empty Cart")).toBeInTheDocument();
  });
});

describe("confirming a batch", () => {
  async function fillCart() {
    await screen.findByText("Paneer Tikka");
    await userEvent.click(card(/Paneer Tikka/));
    await userEvent.click(card(/Lassi/));
    await userEvent.click(within(screen.getByRole("dialog")).getByText("Salted"));
    // A note typed and erased travels as the empty text.
    const note = within(cartLines()[1]).getByPlaceholderText("Add instructions...");
    await userEvent.type(note, "x");
    await userEvent.clear(note);
  }
  const confirm = () =>
    userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));

  it("saves first, posts while in flight, marks synced, prints the server KOT and goes back", async () => {
    const calls: string[] = [];
    db.saveOrder.mockImplementation(async () => void calls.push("save"));
    api.post.mockImplementation(async (_path: string, body: { local_id: string }) => {
      calls.push(`post in-flight=${isInFlight(body.local_id)}`);
      return { data: { success: true, order: { id: 77, kot_id: 5 } } };
    });
    api.get.mockResolvedValue({ data: "SERVER KOT" });
    const onBack = renderTable();
    await fillCart();
    await confirm();
    await waitFor(() => expect(onBack).toHaveBeenCalled());

    expect(calls).toEqual(["save", "post in-flight=true"]);
    const [order, lines] = db.saveOrder.mock.calls[0];
    expect(order).toEqual({
      local_id: expect.stringMatching(/^offline-\d{13}$/),
      table_id: 4,
      total_amount: 175,
      order_type: "dine_in",
    });
    expect(lines).toEqual([
      { item_id: 10, quantity: 1, price: 120 },
      { item_id: 11, quantity: 1, price: 55, variant_id: 4, note: "" },
    ]);
    expect(api.post).toHaveBeenCalledWith("/billing/orders", {
      order_type: "dine_in",
      table_id: 4,
      local_id: order.local_id,
      installation_id: "till-7",
      items: [
        { item_id: 10, quantity: 1 },
        { item_id: 11, quantity: 1, variant_id: 4, special_instructions: "" },
      ],
    });
    expect(isInFlight(order.local_id)).toBe(false);
    expect(db.markSynced).toHaveBeenCalledWith(order.local_id, 77);
    expect(api.get).toHaveBeenCalledWith("/billing/kots/5/print");
    expect(printing.printThermal.mock.calls).toEqual([["SERVER KOT"]]);
    expect(loaders.loadTableBill).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no kot id", { data: { order: { id: 77 } } }, null],
    ["kot text not fetched", { data: { order: { id: 77, kot_id: 5 } } }, new Error("down")],
  ])("prints the local KOT when the server's is missing (%s)", async (_case, reply, kotError) => {
    api.post.mockResolvedValue(reply);
    if (kotError) api.get.mockRejectedValue(kotError);
    const onBack = renderTable();
    await fillCart();
    await confirm();
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(printing.printThermal).toHaveBeenCalledTimes(1);
    expect(printing.printThermal.mock.calls[0][0]).toBe(
      'LOCAL KOT Patio dine_in [{"name":"Paneer Tikka","qty":1,"price":120},{"name":"Lassi (Salted)","qty":1,"price":55,"note":""}]',
    );
  });

  it("with the server down keeps the batch pending, prints the local KOT and goes back", async () => {
    api.post.mockRejectedValue("connection refused");
    loaders.loadTableBill.mockResolvedValue(emptyBill(true));
    const onBack = renderTable();
    await fillCart();
    await confirm();
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(db.markSynced).not.toHaveBeenCalled();
    expect(printing.printThermal.mock.calls[0][0]).toMatch(/^LOCAL KOT Patio dine_in/);
    expect(alerts).toEqual([]);
  });

  it("saves and posts nothing when the local save fails", async () => {
    db.saveOrder.mockRejectedValue("disk I/O error");
    const onBack = renderTable();
    await fillCart();
    await confirm();
    await waitFor(() => expect(db.saveOrder).toHaveBeenCalled());
    expect(api.post).not.toHaveBeenCalled();
    expect(printing.printThermal).not.toHaveBeenCalled();
    expect(cartLines()).toHaveLength(2);
    expect(onBack).not.toHaveBeenCalled();
  });

  it("ignores a second press while the first batch is still being sent", async () => {
    let answer: (v: unknown) => void = () => {};
    api.post.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const onBack = renderTable();
    await fillCart();
    await confirm();
    await confirm();
    await act(async () => answer({ data: { order: { id: 1 } } }));
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(db.saveOrder).toHaveBeenCalledTimes(1);
    expect(api.post).toHaveBeenCalledTimes(1);
  });
});

describe("takeaway and delivery", () => {
  const renderTakeaway = (onBack = vi.fn()) => {
    render(<BillingScreen mode="takeaway" tableName="Takeaway" onBack={onBack} />);
    return onBack;
  };
  async function orderTikka() {
    await screen.findByText("Paneer Tikka");
    await userEvent.click(card(/Paneer Tikka/));
    await userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));
  }

  it("needs a network connection before anything is saved", async () => {
    Object.defineProperty(navigator, "onLine", { configurable: true, get: () => false });
    renderTakeaway();
    await orderTikka();
    expect(alerts).toEqual([
      "Takeaway and delivery need an internet connection to place the order.",
    ]);
    expect(db.saveOrder).not.toHaveBeenCalled();
    expect(cartLines()).toHaveLength(1);
  });

  it("tells the ticket of its own batch that did not print, not those of other batches", async () => {
    noteUnprintedKot({ localId: "offline-1", mode: "table", tableName: "Patio" }, null, "x");
    api.post.mockResolvedValue({ data: { order: { id: 42, kot_id: null } } });
    loaders.loadOrderBill.mockResolvedValue({ order: { id: 42 }, line_items: [], grand_total: 0 });
    printing.chosenPrinter.mockReturnValue("Kitchn");
    printing.printThermal.mockRejectedValue("lp exited with status: exit code: 1");
    renderTakeaway();
    await orderTikka();
    await screen.findByText("KOT sent — pay to complete");
    const notices = screen.getAllByRole("alert");
    expect(notices.map((notice) => notice.textContent)).toEqual([
      expect.stringContaining(
        'The kitchen ticket for a takeaway did not print on printer "Kitchn": lp exited',
      ),
    ]);
    dismissUnprintedKots(unprintedKots().map((kot) => kot.id));
  });

  it("locks the screen on the order's bill once the server took the batch", async () => {
    api.post.mockResolvedValue({ data: { order: { id: 42, kot_id: null } } });
    loaders.loadOrderBill.mockResolvedValue({
      order: { id: 42, order_no: "1042", order_type: "takeaway" },
      table: { id: 0, table_number: "—", name: "Takeaway" },
      line_items: [
        {
          order_id: 42,
          order_item_id: 1,
          order_no: "1042",
          item_name: "Paneer Tikka",
          quantity: 1,
          price: 120,
          subtotal: 120,
        },
      ],
      grand_total: 126,
    });
    const onBack = renderTakeaway();
    expect(screen.getByText("Takeaway", { selector: "p" })).toBeInTheDocument();
    await orderTikka();
    await screen.findByText("KOT sent — pay to complete");
    expect(api.post.mock.calls[0][1]).not.toHaveProperty("table_id");
    expect(api.post.mock.calls[0][1].order_type).toBe("takeaway");
    expect(db.saveOrder.mock.calls[0][0]).toMatchObject({ table_id: null, order_type: "takeaway" });
    // Kept as waiting for its payment, so a restart comes back to this screen.
    expect(db.markAwaitingPayment).toHaveBeenCalledWith(db.saveOrder.mock.calls[0][0].local_id, 42);
    expect(loaders.loadOrderBill).toHaveBeenCalledWith(42);
    expect(
      screen.getByText(
        "Items are locked for this Takeaway. Print KOT was sent — use Pay for the final bill.",
      ),
    ).toBeInTheDocument();
    await screen.findByText("Order");
    expect(screen.getByText("Awaiting pay")).toBeInTheDocument();
    expect(screen.getByText("Running: ₹126")).toBeInTheDocument();
    expect(screen.queryByPlaceholderText("Search items...")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Back" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Confirm order/ })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Remove/ })).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Pay" }));
    expect(screen.getByRole("dialog", { name: "payment" })).toHaveTextContent("order 42");
    await userEvent.click(screen.getByRole("button", { name: "pay now" }));
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(alerts).toEqual(["Payment successful! Change to return: ₹13"]);
  });

  it.each([
    ["still open, it opens locked on it", "open", []],
    ["paid by a reply this till lost, it is let go", "paid", ["This order has been paid already."]],
  ])("an order placed before a restart, %s", async (_name, status, told) => {
    loaders.loadOrderBill.mockResolvedValue({
      order: { id: 42, order_no: "1042", order_type: "delivery" },
      status,
      line_items: [],
      grand_total: 126,
    });
    const onBack = vi.fn();
    render(
      <BillingScreen mode="delivery" tableName="Delivery" placedOrderId={42} onBack={onBack} />,
    );
    await screen.findByText("KOT sent — pay to complete");
    await waitFor(() => expect(loaders.loadOrderBill).toHaveBeenCalledWith(42));
    await waitFor(() => expect(alerts).toEqual(told));
    expect(onBack).toHaveBeenCalledTimes(told.length);
    expect(db.markOrderPaid).toHaveBeenCalledTimes(told.length);
    expect(screen.queryByPlaceholderText("Search items...")).not.toBeInTheDocument();
  });

  it("withdraws a batch the server did not confirm and sends the same one when pressed again", async () => {
    api.post.mockRejectedValueOnce({ message: "Request failed (503)", response: { status: 503 } });
    const onBack = renderTakeaway();
    await orderTikka();
    await waitFor(() =>
      expect(alerts).toEqual(["Could not place order. Check your connection and try again."]),
    );
    const localId = db.saveOrder.mock.calls[0][0].local_id;
    expect(db.withdrawOrder).toHaveBeenCalledWith(
      localId,
      expect.objectContaining({ local_id: localId }),
    );
    // Held while the screen can still try again: the failed post is withdrawn only later.
    expect(isInFlight(localId)).toBe(true);
    // Nothing for the kitchen, and the cart stays for another try.
    expect(printing.printThermal).not.toHaveBeenCalled();
    expect(cartLines()).toHaveLength(1);
    expect(onBack).not.toHaveBeenCalled();

    api.post.mockResolvedValue({ data: { order: { id: 43, kot_id: null } } });
    loaders.loadOrderBill.mockResolvedValue({ order: { id: 43 }, line_items: [], grand_total: 0 });
    await userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));
    await screen.findByText("KOT sent — pay to complete");
    expect(api.post.mock.calls.map((c) => c[1].local_id)).toEqual([localId, localId]);
    expect(db.saveOrder.mock.calls[1][0].local_id).toBe(localId);
    expect(db.markAwaitingPayment).toHaveBeenCalledWith(localId, 43);
    cleanup();
    expect(isInFlight(localId)).toBe(false);
  });

  it("says a takeaway whose post got no answer may have been placed, not that it failed", async () => {
    api.post.mockRejectedValueOnce(
      "error sending request for url (http://till/api/billing/orders): request timed out",
    );
    renderTakeaway();
    await orderTikka();
    const notice = (await screen.findByText(ORDER_IN_DOUBT_TEXT)).closest("[data-notice]");
    expect(notice).toHaveAttribute("data-notice", "order-in-doubt");
    expect(notice).toHaveAttribute("role", "status");
    expect(alerts).toEqual([]);
    expect(printing.printThermal).not.toHaveBeenCalled();
    expect(db.withdrawOrder).toHaveBeenCalledTimes(1);
    expect(cartLines()).toHaveLength(1);
  });

  it("a cart changed after a failed try is sent as a new batch, and the old one is let go", async () => {
    api.post.mockRejectedValueOnce({ message: "Network Error" });
    renderTakeaway();
    await orderTikka();
    await waitFor(() => expect(alerts).toHaveLength(1));
    const firstId = db.saveOrder.mock.calls[0][0].local_id;

    api.post.mockResolvedValue({ data: { order: { id: 44, kot_id: null } } });
    loaders.loadOrderBill.mockResolvedValue({ order: { id: 44 }, line_items: [], grand_total: 0 });
    await userEvent.click(card(/Paneer Tikka/));
    await userEvent.click(screen.getByRole("button", { name: /Confirm order & KOT/ }));
    await screen.findByText("KOT sent — pay to complete");
    const secondId = db.saveOrder.mock.calls[1][0].local_id;
    expect(secondId).not.toBe(firstId);
    expect(api.post.mock.calls[1][1].items).toEqual([{ item_id: 10, quantity: 2 }]);
    // The push may now withdraw the first try; the screen still holds the second.
    expect(isInFlight(firstId)).toBe(false);
    expect(isInFlight(secondId)).toBe(true);
  });
});

describe("running bill panel", () => {
  const bill = (offline: boolean): Bill => ({
    table: { id: 4, table_number: "4", name: "Patio" },
    line_items: [
      {
        order_id: 9,
        order_item_id: 31,
        order_no: "A1",
        item_name: "Tea",
        quantity: 2,
        price: 20,
        subtotal: 40,
      },
      {
        order_id: "offline-1700000000000",
        order_item_id: 5,
        order_no: "700000000000",
        item_name: "Tea",
        quantity: 1,
        price: 20,
        subtotal: "20.00",
      },
    ],
    subtotal: 60,
    grand_total: 1234.5,
    offline,
  });

  it("shows the lines, total, badges and removes local and server lines", async () => {
    loaders.loadTableBill.mockResolvedValue(bill(true));
    api.delete.mockRejectedValueOnce("offline");
    renderTable();
    await screen.findByText("Confirmed Items");
    expect(screen.getAllByTestId("confirmed-line")).toHaveLength(2);
    expect(screen.getByText("₹20.00")).toBeInTheDocument();
    expect(screen.getByText(`Running: ₹${(1234.5).toLocaleString()}`)).toBeInTheDocument();
    expect(screen.getByText("Open")).toBeInTheDocument();
    expect(screen.getByText("OFFLINE")).toBeInTheDocument();

    const [serverRemove, localRemove] = screen.getAllByRole("button", { name: "Remove Tea" });
    await userEvent.click(serverRemove);
    expect(window.confirm).toHaveBeenCalledWith("Remove Tea?");
    expect(api.delete).toHaveBeenCalledWith("/billing/orders/9/items/31");
    expect(alerts).toEqual(["Failed to remove item"]);
    await userEvent.click(localRemove);
    expect(db.deleteOrderItemRow).toHaveBeenCalledWith(5);
    await waitFor(() => expect(loaders.loadTableBill).toHaveBeenCalledTimes(2));
  });

  it.each([
    ["offline bill prints the preview without the server", true, null, ["PREVIEW 1234.5"], []],
    ["online empty text prints nothing", false, { data: "" }, [], []],
    ["online failure falls back to the preview", false, new Error("down"), ["PREVIEW 1234.5"], []],
  ])("Bill: %s", async (_case, offline, reply, printed, alertTexts) => {
    loaders.loadTableBill.mockResolvedValue(bill(offline));
    if (reply instanceof Error) api.get.mockRejectedValue(reply);
    else if (reply) api.get.mockResolvedValue(reply);
    renderTable();
    await screen.findByText("Confirmed Items");
    await userEvent.click(screen.getByRole("button", { name: "Bill" }));
    await waitFor(() => expect(printing.printThermal.mock.calls.map((c) => c[0])).toEqual(printed));
    if (!offline) expect(api.get).toHaveBeenCalledWith("/billing/tables/4/print-thermal");
    else expect(api.get).not.toHaveBeenCalled();
    expect(alerts).toEqual(alertTexts);
  });

  it("says so when neither the server's text nor the preview could be printed", async () => {
    loaders.loadTableBill.mockResolvedValue(bill(false));
    api.get.mockResolvedValue({ data: "SERVER BILL" });
    printing.printThermal.mockRejectedValue("Printer name is required on Windows");
    renderTable();
    await screen.findByText("Confirmed Items");
    await userEvent.click(screen.getByRole("button", { name: "Bill" }));
    await waitFor(() => expect(alerts).toEqual(["Failed to print bill"]));
    expect(printing.printThermal.mock.calls.map((c) => c[0])).toEqual([
      "SERVER BILL",
      "PREVIEW 1234.5",
    ]);
  });

  it("reads the bill again when a payment is given up, which its lost reply may have applied", async () => {
    loaders.loadTableBill.mockResolvedValue(bill(false));
    renderTable();
    await userEvent.click(await screen.findByRole("button", { name: "Pay" }));
    loaders.loadTableBill.mockResolvedValue(emptyBill());
    await userEvent.click(screen.getByText("cancel payment"));
    await screen.findByText("Empty");
    expect(screen.getByRole("button", { name: "Pay" })).toBeDisabled();
  });

  it("disables Bill and Pay on an empty bill", async () => {
    renderTable();
    await screen.findByText("Empty");
    expect(screen.getByRole("button", { name: "Bill" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Pay" })).toBeDisabled();
  });

  it("reloads every 12 s while offline and connected, and on online/visibility events", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      loaders.loadTableBill.mockResolvedValue(bill(true));
      renderTable();
      await screen.findByText("OFFLINE");
      expect(loaders.loadTableBill).toHaveBeenCalledTimes(1);
      let online = false;
      Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
      await act(async () => vi.advanceTimersByTime(12000));
      document.dispatchEvent(new Event("visibilitychange"));
      expect(loaders.loadTableBill).toHaveBeenCalledTimes(1);
      online = true;
      loaders.loadTableBill.mockResolvedValue(bill(false));
      await act(async () => void window.dispatchEvent(new Event("online")));
      await waitFor(() => expect(screen.queryByText("OFFLINE")).not.toBeInTheDocument());
      expect(loaders.loadTableBill).toHaveBeenCalledTimes(2);
      await act(async () => vi.advanceTimersByTime(24000));
      expect(loaders.loadTableBill).toHaveBeenCalledTimes(2);
      await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
      expect(loaders.loadTableBill).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
