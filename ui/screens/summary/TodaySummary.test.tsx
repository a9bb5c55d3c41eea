import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LocalSummaryStats, TodaySummaryData } from "../../types";
import { TodaySummary } from "./TodaySummary";

const api = vi.hoisted(() => ({ get: vi.fn() }));
const db = vi.hoisted(() => ({ getLocalSummaryStats: vi.fn() }));
vi.mock("../../server/apiClient", () => ({ apiClient: api }));
vi.mock("../../data/localDb", () => ({ localDb: db }));

const serverRecord: TodaySummaryData = {
  today_total_sale: 15230,
  cash_in_drawer: 8000,
  non_cash_payments: 7230,
  table_turnaround_avg_minutes: 42,
  orders: [
    {
      id: 11,
      order_no: "ORD-1207",
      table_name: "T-01",
      created_at_human: "10:42 AM",
      grand_total: 1050.5,
    },
  ],
  kots: [
    {
      id: 1,
      kot_number: 31,
      table_name: "T-01",
      items_count: 1,
      created_at_human: "10:40 AM",
      status: "ordered",
    },
    {
      id: 2,
      kot_number: 32,
      table_name: "T-02",
      items_count: 3,
      created_at_human: "10:45 AM",
      status: "served",
    },
    {
      id: 3,
      kot_number: 33,
      table_name: "T-03",
      items_count: 2,
      created_at_human: "10:50 AM",
      status: "",
    },
  ],
};

const localStats: LocalSummaryStats = {
  pending_sync_total: 640,
  unsynced_order_count: 2,
  orders: [
    {
      id: "offline-1700000000222",
      order_no: "00000222",
      table_id: 5,
      grand_total: 400,
      status: "pending",
    },
    {
      id: "offline-1700000000111",
      order_no: "00000111",
      table_id: null,
      grand_total: 240,
      status: "pending",
    },
  ],
};

function setOnline(value: boolean) {
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => value });
}

function setVisible() {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
  document.dispatchEvent(new Event("visibilitychange"));
}

function card(label: string) {
  return screen.getByText(label).parentElement as HTMLElement;
}

beforeEach(() => {
  api.get.mockReset();
  db.getLocalSummaryStats.mockReset();
  setOnline(true);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("TodaySummary", () => {
  it("shows the spinner until the server answers, then its figures, bills and KOTs", async () => {
    let answer!: (value: unknown) => void;
    api.get.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<TodaySummary />);
    expect(screen.getByText("Loading today's summary...")).toBeInTheDocument();
    expect(api.get).toHaveBeenCalledWith("/billing/today-summary");

    await act(async () => answer({ data: serverRecord, status: 200 }));
    expect(screen.queryByText("Loading today's summary...")).not.toBeInTheDocument();
    expect(screen.queryByText("Viewing Offline (Limited)")).not.toBeInTheDocument();
    expect(card("Total Sale")).toHaveTextContent(`₹${(15230).toLocaleString()}`);
    expect(card("Cash in Drawer")).toHaveTextContent(`₹${(8000).toLocaleString()}`);
    expect(card("Non-Cash")).toHaveTextContent(`₹${(7230).toLocaleString()}`);
    expect(card("Avg. Turnaround")).toHaveTextContent("42m");

    const [bill] = screen.getAllByTestId("bill-row");
    expect(bill).toHaveTextContent("07");
    expect(bill).toHaveTextContent("#ORD-1207");
    expect(bill).toHaveTextContent("T-01 • 10:42 AM");
    expect(bill).toHaveTextContent("₹1050.5");
    expect(bill).toHaveTextContent("Paid");

    const kots = screen.getAllByTestId("kot-row");
    expect(kots[0]).toHaveTextContent("KOT #31");
    expect(kots[0]).toHaveTextContent("T-01 • 1 items");
    const tones = kots.map((row) => row.querySelector("[data-tone]")?.getAttribute("data-tone"));
    expect(tones).toEqual(["ordered", "served", "other"]);
    expect(within(kots[1]).getByText("served")).toBeInTheDocument();
  });

  it("falls back to the local outbox while the server is out of reach and recovers on return", async () => {
    api.get.mockRejectedValueOnce("error sending request");
    db.getLocalSummaryStats.mockResolvedValue(localStats);
    render(<TodaySummary />);

    expect(await screen.findByText("Viewing Offline (Limited)")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("Failed to fetch summary:", "error sending request");
    expect(card("Unsynced (local)")).toHaveTextContent("₹640");
    expect(card("Cash in Drawer")).toHaveTextContent("₹0");
    expect(card("Non-Cash")).toHaveTextContent("₹0");
    expect(card("Avg. Turnaround")).toHaveTextContent("N/A");
    const bills = screen.getAllByTestId("bill-row");
    expect(bills.map((row) => row.textContent)).toEqual([
      expect.stringContaining("#00000222Table #5 • Pending sync"),
      expect.stringContaining("#00000111— • Pending sync"),
    ]);
    expect(bills[1]).toHaveTextContent("Paid");
    expect(screen.getByText("No KOTs found for today")).toBeInTheDocument();

    // No connection reported: the online event does not reload.
    setOnline(false);
    act(() => void window.dispatchEvent(new Event("online")));
    expect(api.get).toHaveBeenCalledTimes(1);

    setOnline(true);
    api.get.mockResolvedValueOnce({ data: serverRecord, status: 200 });
    act(() => setVisible());
    await waitFor(() =>
      expect(screen.queryByText("Viewing Offline (Limited)")).not.toBeInTheDocument(),
    );
    expect(screen.queryByText("Loading today's summary...")).not.toBeInTheDocument();
    expect(card("Total Sale")).toHaveTextContent(`₹${(15230).toLocaleString()}`);

    api.get.mockResolvedValueOnce({ data: serverRecord, status: 200 });
    act(() => void window.dispatchEvent(new Event("online")));
    await waitFor(() => expect(api.get).toHaveBeenCalledTimes(3));
  });

  it("keeps zero figures and blank lists when the local read fails before any record", async () => {
    api.get.mockRejectedValue(new Error("Request failed (503)"));
    db.getLocalSummaryStats.mockRejectedValue(new Error("database is locked"));
    render(<TodaySummary />);

    expect(await screen.findByText("Viewing Offline (Limited)")).toBeInTheDocument();
    expect(card("Unsynced (local)")).toHaveTextContent("₹0");
    expect(card("Avg. Turnaround")).toHaveTextContent("N/A");
    expect(screen.queryByText("No bills found for today")).not.toBeInTheDocument();
    expect(screen.queryByText("No KOTs found for today")).not.toBeInTheDocument();
    expect(screen.queryAllByTestId("bill-row")).toHaveLength(0);
  });

  it("keeps the last record when a later load and the local read both fail", async () => {
    api.get.mockResolvedValueOnce({ data: serverRecord, status: 200 });
    render(<TodaySummary />);
    expect(await screen.findByText("#ORD-1207")).toBeInTheDocument();

    api.get.mockRejectedValueOnce("timed out");
    db.getLocalSummaryStats.mockRejectedValue(new Error("database is locked"));
    act(() => void window.dispatchEvent(new Event("online")));
    expect(await screen.findByText("Viewing Offline (Limited)")).toBeInTheDocument();
    expect(screen.getByText("#ORD-1207")).toBeInTheDocument();
  });

  it("shows a missing list as empty", async () => {
    api.get.mockResolvedValue({
      data: { today_total_sale: 0, cash_in_drawer: 0, non_cash_payments: 0 },
      status: 200,
    });
    render(<TodaySummary />);
    expect(await screen.findByText("No bills found for today")).toBeInTheDocument();
    expect(screen.getByText("No KOTs found for today")).toBeInTheDocument();
    expect(card("Avg. Turnaround")).toHaveTextContent("N/A");
  });

  it("stops listening once the tab has closed", async () => {
    api.get.mockResolvedValue({ data: serverRecord, status: 200 });
    const { unmount } = render(<TodaySummary />);
    await screen.findByText("#ORD-1207");
    unmount();
    window.dispatchEvent(new Event("online"));
    setVisible();
    expect(api.get).toHaveBeenCalledTimes(1);
  });
});
