import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../server/apiClient";
import type { Bill, DiningTable, SignedInUser } from "../types";
import { DashboardShell } from "./DashboardShell";

const auth = vi.hoisted(() => ({ user: null as SignedInUser | null, logout: vi.fn() }));
const sync = vi.hoisted(() => ({ syncData: vi.fn(), syncing: false, prefetch: vi.fn() }));
const db = vi.hoisted(() => ({
  getPendingTotalsByTable: vi.fn(),
  getSnapshotGrandTotalsByTable: vi.fn(),
  getTables: vi.fn(),
  syncTables: vi.fn(),
  billSnapshotWrites: () => 7,
}));
const api = vi.hoisted(() => ({ get: vi.fn() }));
const bills = vi.hoisted(() => ({ loadTableBill: vi.fn() }));
const payment = vi.hoisted(() => ({ props: null as Record<string, unknown> | null }));

vi.mock("../server/auth", () => ({ useAuth: () => auth }));
vi.mock("../server/sync", () => ({
  useSync: () => ({ syncData: sync.syncData, syncing: sync.syncing }),
  prefetchBillSnapshots: sync.prefetch,
}));
vi.mock("../data/localDb", () => ({ localDb: db }));
vi.mock("../server/apiClient", async (original) => ({
  ...(await original<typeof import("../server/apiClient")>()),
  apiClient: api,
}));
vi.mock("../money/tableBill", () => ({ loadTableBill: bills.loadTableBill }));
vi.mock("./summary/TodaySummary", () => ({ TodaySummary: () => <p>summary tab</p> }));
vi.mock("./manage/ManageTables", () => ({ ManageTables: () => <p>manage tables tab</p> }));
vi.mock("./manage/ManageMenu", () => ({ ManageMenu: () => <p>manage menu tab</p> }));
vi.mock("./payment/PaymentModal", () => ({
  PaymentModal: (props: { onClose(): void; onSuccess(change: number): Promise<void> }) => {
    payment.props = props;
    return (
      <div role="dialog">
        <button onClick={props.onClose}>cancel payment</button>
        <button onClick={() => void props.onSuccess(12)}>pay</button>
      </div>
    );
  },
}));

MotionGlobalConfig.skipAnimations = true;

function table(id: number, fields: Partial<DiningTable> = {}): DiningTable {
  return {
    id,
    table_number: `T-0${id}`,
    name: `Table ${id}`,
    capacity: 4,
    location: null,
    status: "available",
    ...fields,
  };
}

const never = () => new Promise<never>(() => {});
const onSelectTable = vi.fn();
const onSelectTakeawayDelivery = vi.fn();

function renderShell() {
  return render(
    <DashboardShell
      onSelectTable={onSelectTable}
      onSelectTakeawayDelivery={onSelectTakeawayDelivery}
    />,
  );
}

const cards = () => screen.queryAllByTestId("table-card");
const card = (number: string) =>
  screen.getByText(number).closest<HTMLElement>("[data-testid=table-card]")!;
const tab = (label: string) => screen.getByRole("button", { name: label });

beforeEach(() => {
  auth.user = { name: "Asha", role: "manager" };
  auth.logout.mockReset();
  sync.syncing = false;
  sync.syncData.mockReset().mockResolvedValue(undefined);
  sync.prefetch.mockReset().mockResolvedValue(undefined);
  db.getPendingTotalsByTable.mockReset().mockResolvedValue(new Map());
  db.getSnapshotGrandTotalsByTable.mockReset().mockResolvedValue(new Map());
  db.getTables.mockReset().mockResolvedValue([]);
  db.syncTables.mockReset().mockResolvedValue(undefined);
  api.get.mockReset().mockImplementation(never);
  bills.loadTableBill.mockReset();
  payment.props = null;
  onSelectTable.mockReset();
  onSelectTakeawayDelivery.mockReset();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(window, "alert").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("sidebar", () => {
  it.each([
    [null, "Cashier", "C", ""],
    [{ name: "asha", role: "" }, "Cashier", "a", "asha"],
    [{ name: "Ravi Kumar", role: "Head cashier" }, "Head cashier", "R", "Ravi Kumar"],
  ])("user %j shows role %j, avatar %j and name %j", (user, role, avatar, name) => {
    auth.user = user;
    renderShell();
    expect(screen.getByText(role)).toBeInTheDocument();
    expect(screen.getByText(avatar, { selector: "div" })).toBeInTheDocument();
    expect(screen.getByTestId("user-name")).toHaveTextContent(name === "" ? /^$/ : name);
  });

  it("lists the five tabs in order and logs out without a question", () => {
    renderShell();
    const labels = within(screen.getByRole("navigation"))
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(labels).toEqual(["Tables", "Today Summary", "Manage Tables", "Manage Menu", "Settings"]);
    fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    expect(auth.logout).toHaveBeenCalledTimes(1);
  });
});

describe("loading the board", () => {
  it("shows the local list first, then the server's with unsynced totals added", async () => {
    db.getTables.mockResolvedValue([table(1), table(2, { status: "occupied" })]);
    db.getSnapshotGrandTotalsByTable.mockResolvedValue(new Map([[1, 200]]));
    db.getPendingTotalsByTable.mockResolvedValue(
      new Map([
        [1, 50],
        [3, 25],
      ]),
    );
    let answer: (value: unknown) => void = () => {};
    api.get.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    renderShell();
    expect(screen.getByText("Loading tables...")).toBeInTheDocument();

    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(within(card("T-01")).getByText(/₹250/)).toBeInTheDocument();
    expect(within(card("T-02")).getByText("occupied")).toBeInTheDocument();
    expect(within(card("T-02")).getByText("Available")).toBeInTheDocument();
    expect(within(card("T-02")).getByRole("button", { name: /Final bill/ })).toBeDisabled();

    const serverTables = [
      { ...table(1), running_total: 120, has_orders: true },
      { ...table(3), running_total: 0, has_orders: false },
    ];
    await act(async () => answer({ data: { tables: serverTables } }));
    expect(api.get).toHaveBeenCalledWith("/billing/tables");
    expect(db.syncTables).toHaveBeenCalledWith(serverTables);
    expect(sync.prefetch).toHaveBeenCalledWith(serverTables, 7);
    expect(cards()).toHaveLength(2);
    expect(within(card("T-01")).getByText(/₹170/)).toBeInTheDocument();
    // Unsynced orders on a table the server calls available: red amount, green status.
    expect(within(card("T-03")).getByText("available")).toBeInTheDocument();
    expect(within(card("T-03")).getByText(/₹25/)).toBeInTheDocument();
  });

  it("keeps the cached tables without a message when the server fails", async () => {
    db.getTables.mockResolvedValue([table(1)]);
    api.get.mockRejectedValue("connection refused");
    renderShell();
    await waitFor(() =>
      expect(console.warn).toHaveBeenCalledWith(
        "API unavailable, using SQLite data:",
        "connection refused",
      ),
    );
    expect(cards()).toHaveLength(1);
    expect(screen.queryByText("No Data Available")).not.toBeInTheDocument();
  });

  it.each([
    [
      new ApiError("Unauthenticated.", 401, { message: "Unauthenticated." }),
      "Could not load tables. Session expired or invalid. Log in again and check API URL in Settings.",
    ],
    [
      "error sending request for url (http://127.0.0.1:1/api/billing/tables)",
      "Could not load tables. Could not reach the server. Check Settings → API URL, network, and firewall.",
    ],
  ])("with an empty cache shows No Data Available for %j", async (failure, text) => {
    api.get.mockRejectedValue(failure);
    renderShell();
    expect(await screen.findByText("No Data Available")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Sync Data Now/ }));
    expect(sync.syncData).toHaveBeenCalledTimes(1);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("reports a local database failure and does not ask the server", async () => {
    db.getTables.mockRejectedValue(new Error("database is locked"));
    renderShell();
    expect(await screen.findByText("Database error. Try syncing data.")).toBeInTheDocument();
    expect(api.get).not.toHaveBeenCalled();
  });

  it("an empty server list leaves the cache alone", async () => {
    api.get.mockResolvedValue({ data: {} });
    renderShell();
    expect(await screen.findByText("No Tables Found")).toBeInTheDocument();
    expect(screen.getByText("Sync data to load tables from the server.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Sync Now/ })).toBeEnabled();
    expect(db.syncTables).not.toHaveBeenCalled();
  });
});

describe("search, selection and sync", () => {
  beforeEach(() => {
    db.getTables.mockResolvedValue([table(1, { name: "Window" }), table(2, { name: "Patio" })]);
  });

  it("filters by number or name and says when nothing matches", async () => {
    renderShell();
    await waitFor(() => expect(cards()).toHaveLength(2));
    const search = screen.getByPlaceholderText("Search tables...");
    fireEvent.change(search, { target: { value: "t-0" } });
    expect(cards()).toHaveLength(2);
    fireEvent.change(search, { target: { value: "pat" } });
    expect(cards()).toHaveLength(1);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No Tables Found")).toBeInTheDocument();
    expect(screen.getByText("Try a different search.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Sync Now/ })).not.toBeInTheDocument();
  });

  it("hands the chosen table's id and name, and the order kinds, to the root", async () => {
    renderShell();
    await waitFor(() => expect(cards()).toHaveLength(2));
    fireEvent.click(screen.getByText("T-02"));
    expect(onSelectTable).toHaveBeenCalledWith({ id: 2, name: "Patio" });
    fireEvent.click(screen.getByRole("button", { name: /Takeaway order/ }));
    fireEvent.click(screen.getByRole("button", { name: /Delivery order/ }));
    expect(onSelectTakeawayDelivery.mock.calls).toEqual([["takeaway"], ["delivery"]]);
  });

  it("the pill follows the frame's own synchronisation", async () => {
    const { rerender } = renderShell();
    expect(screen.getByText("Connected")).toBeInTheDocument();
    sync.syncing = true;
    rerender(
      <DashboardShell
        onSelectTable={onSelectTable}
        onSelectTakeawayDelivery={onSelectTakeawayDelivery}
      />,
    );
    expect(screen.getByText("Syncing...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();
    await waitFor(() => expect(cards()).toHaveLength(2));
  });

  it("the refresh button spins until the load that follows its synchronisation ends", async () => {
    renderShell();
    await waitFor(() => expect(cards()).toHaveLength(2));
    let endSync!: () => void;
    sync.syncData.mockReturnValue(new Promise<void>((r) => (endSync = r)));
    const refresh = screen.getByRole("button", { name: "Refresh" });
    fireEvent.click(refresh);
    expect(sync.syncData).toHaveBeenCalledTimes(1);
    expect(refresh.querySelector("svg")).toHaveClass("animate-spin");
    api.get.mockResolvedValue({ data: { tables: [table(3, { name: "Garden" })] } });
    await act(async () => {});
    expect(db.getTables).toHaveBeenCalledTimes(1);
    expect(refresh.querySelector("svg")).toHaveClass("animate-spin");
    await act(async () => endSync());
    expect(await screen.findByText("Garden")).toBeInTheDocument();
    expect(db.getTables).toHaveBeenCalledTimes(2);
    expect(refresh.querySelector("svg")).not.toHaveClass("animate-spin");
  });

  it("a synchronisation that ends after the tab was left loads nothing", async () => {
    renderShell();
    await waitFor(() => expect(cards()).toHaveLength(2));
    let endSync!: () => void;
    sync.syncData.mockReturnValue(new Promise<void>((r) => (endSync = r)));
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    fireEvent.click(tab("Settings"));
    await waitFor(() => expect(cards()).toHaveLength(0));
    // Counted once the tab is left: what matters is that the sync's end adds no load.
    const loadsBefore = db.getTables.mock.calls.length;
    expect(loadsBefore).toBeGreaterThan(0);
    await act(async () => endSync());
    expect(db.getTables).toHaveBeenCalledTimes(loadsBefore);
  });
});

describe("reloads", () => {
  // Testing Library's waitFor polls with setInterval, which these tests fake, so a wait for
  // something that changes no element polls with real timers instead.
  const eventually = (check: () => void) =>
    act(() => vi.waitFor(check, { timeout: 15_000, interval: 20 }));

  it("every 30 s on the Tables tab only, at once on return, keeping the search text", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    db.getTables.mockResolvedValue([table(1)]);
    renderShell();
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(db.getTables).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(30000));
    expect(db.getTables).toHaveBeenCalledTimes(2);

    fireEvent.change(screen.getByPlaceholderText("Search tables..."), { target: { value: "T-0" } });
    fireEvent.click(tab("Today Summary"));
    expect(await screen.findByText("summary tab")).toBeInTheDocument();
    // Not only the new tab shown: the board itself gone, since its reload timer ends with it.
    await eventually(() => expect(screen.queryByPlaceholderText("Search tables...")).toBeNull());
    await act(async () => vi.advanceTimersByTime(90000));
    expect(db.getTables).toHaveBeenCalledTimes(2);

    fireEvent.click(tab("Tables"));
    expect(await screen.findByPlaceholderText("Search tables...")).toHaveValue("T-0");
    expect(cards()).toHaveLength(1);
    await eventually(() => expect(db.getTables).toHaveBeenCalledTimes(3));
    fireEvent.click(tab("Tables"));
    expect(db.getTables).toHaveBeenCalledTimes(3);
  });

  it("a reload shows the local totals in the server's order, not the cache's", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const numbered = (id: number) => table(id, { table_number: String(id) });
    // The cache orders the numbers as text, the server by id.
    db.getTables.mockResolvedValue([numbered(1), numbered(10), numbered(2)]);
    api.get.mockResolvedValueOnce({ data: { tables: [1, 2, 10].map(numbered) } });
    renderShell();
    const shownNumbers = () =>
      cards().map((c) => within(c).getByText(/^\d+$/, { selector: "div" }).textContent);
    await waitFor(() => expect(shownNumbers()).toEqual(["1", "2", "10"]));

    db.getSnapshotGrandTotalsByTable.mockResolvedValue(new Map([[2, 80]]));
    await act(async () => vi.advanceTimersByTime(30000));
    await waitFor(() => expect(within(card("2")).getByText(/₹80/)).toBeInTheDocument());
    expect(shownNumbers()).toEqual(["1", "2", "10"]);
  });

  it("an online event reloads on any tab and clears the error", async () => {
    api.get.mockRejectedValueOnce("refused");
    renderShell();
    expect(await screen.findByText("No Data Available")).toBeInTheDocument();
    db.getTables.mockResolvedValue([table(1)]);
    await act(async () => {
      window.dispatchEvent(new Event("online"));
    });
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(screen.queryByText("No Data Available")).not.toBeInTheDocument();

    fireEvent.click(tab("Settings"));
    await screen.findByText("Thermal Printer");
    const before = db.getTables.mock.calls.length;
    await act(async () => {
      window.dispatchEvent(new Event("online"));
    });
    expect(db.getTables).toHaveBeenCalledTimes(before + 1);
  });
});

describe("final bill", () => {
  const line = {
    order_id: 5,
    order_item_id: 1,
    order_no: "A1",
    item_name: "Tea",
    quantity: 1,
    price: 20,
    subtotal: 20,
  };

  beforeEach(() => {
    db.getTables.mockResolvedValue([table(4, { name: "Corner" })]);
    db.getPendingTotalsByTable.mockResolvedValue(new Map([[4, 20]]));
  });

  async function pressFinalBill() {
    await waitFor(() => expect(cards()).toHaveLength(1));
    fireEvent.click(within(card("T-04")).getByRole("button", { name: /Final bill/ }));
  }

  it.each([
    ["a bill without lines", { line_items: [] }, "No active order for this table."],
    [
      "a bill whose subtotal is 0",
      { line_items: [{ ...line, subtotal: 0 }], subtotal: 0 },
      "No active order for this table.",
    ],
  ])("alerts for %s", async (_case, loaded, text) => {
    bills.loadTableBill.mockResolvedValue(loaded);
    renderShell();
    await pressFinalBill();
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith(text));
    expect(onSelectTable).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("alerts when the bill cannot be loaded", async () => {
    bills.loadTableBill.mockRejectedValue(new Error("boom"));
    renderShell();
    await pressFinalBill();
    await waitFor(() =>
      expect(window.alert).toHaveBeenCalledWith("Could not load bill for this table."),
    );
    // The button comes back once the failed load has settled, a render after the alert.
    await waitFor(() =>
      expect(within(card("T-04")).getByRole("button", { name: /Final bill/ })).toBeEnabled(),
    );
  });

  it("opens the payment dialog on the bill and reloads after a payment", async () => {
    const bill: Bill = {
      table: { id: 4, name: "Corner" },
      line_items: [line],
      subtotal: 20,
      offline: true,
    };
    let deliver: (value: Bill) => void = () => {};
    bills.loadTableBill.mockReturnValue(new Promise((resolve) => (deliver = resolve)));
    renderShell();
    await pressFinalBill();
    expect(within(card("T-04")).getByRole("button", { name: /Loading…/ })).toBeDisabled();
    expect(bills.loadTableBill).toHaveBeenCalledWith(4, "Corner");

    await act(async () => deliver(bill));
    expect(payment.props).toMatchObject({ orderData: bill, offlineMode: true, tableId: 4 });
    expect(payment.props).not.toHaveProperty("paymentTarget");

    fireEvent.click(screen.getByText("cancel payment"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    const loads = db.getTables.mock.calls.length;

    fireEvent.click(within(card("T-04")).getByRole("button", { name: /Final bill/ }));
    await screen.findByRole("dialog");
    fireEvent.click(screen.getByText("pay"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await waitFor(() => expect(db.getTables).toHaveBeenCalledTimes(loads + 1));
  });
});
