import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";

const auth = vi.hoisted(() => ({ state: { isAuthenticated: false, loading: true } }));
const sync = vi.hoisted(() => ({ syncData: vi.fn<() => Promise<void>>() }));
const billingProps = vi.hoisted(() => ({ calls: [] as Record<string, unknown>[] }));
const placed = vi.hoisted(() => ({
  orderAwaitingPayment: vi.fn<() => Promise<{ mode: string; serverOrderId: number } | null>>(),
}));

vi.mock("../server/auth", () => ({ useAuth: () => auth.state }));
vi.mock("../money", () => placed);
vi.mock("../server/sync", () => ({ useSync: () => ({ syncData: sync.syncData, syncing: false }) }));
vi.mock("./LoginScreen", () => ({ LoginScreen: () => <p>sign-in screen</p> }));
vi.mock("./DashboardShell", () => ({
  DashboardShell: (props: {
    onSelectTable(table: { id: number; name: string | null }): void;
    onSelectTakeawayDelivery(kind: "takeaway" | "delivery"): void;
  }) => (
    <div>
      <p>dashboard</p>
      <button onClick={() => props.onSelectTable({ id: 7, name: "Patio" })}>table</button>
      <button onClick={() => props.onSelectTakeawayDelivery("takeaway")}>takeaway</button>
      <button onClick={() => props.onSelectTakeawayDelivery("delivery")}>delivery</button>
    </div>
  ),
}));
vi.mock("./common/RefusedPayments", () => ({ RefusedPayments: () => null }));
vi.mock("./billing/BillingScreen", () => ({
  BillingScreen: ({ onBack, ...rest }: { onBack(): void }) => {
    billingProps.calls.push(rest);
    return <button onClick={onBack}>back</button>;
  },
}));

function setAuth(isAuthenticated: boolean, loading = false) {
  auth.state = { isAuthenticated, loading };
}

function goOnline() {
  act(() => {
    window.dispatchEvent(new Event("online"));
  });
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  sync.syncData.mockReset().mockResolvedValue(undefined);
  billingProps.calls = [];
  placed.orderAwaitingPayment.mockReset().mockResolvedValue(null);
  setAuth(false, true);
});
afterEach(cleanup);

describe("start-up", () => {
  it("with a stored token shows the spinner, then the dashboard, and synchronises once", () => {
    const { rerender } = render(<App />);
    expect(screen.getByRole("status")).toBeInTheDocument();
    expect(sync.syncData).not.toHaveBeenCalled();

    setAuth(true);
    rerender(<App />);
    expect(screen.getByText("dashboard")).toBeInTheDocument();
    rerender(<App />);
    expect(sync.syncData).toHaveBeenCalledTimes(1);
  });

  it("without a token shows the sign-in screen in the restored theme; online events start nothing", () => {
    const { rerender } = render(<App />);
    // The restore at start brought the theme back from kot.db while the spinner showed.
    localStorage.setItem("theme", "light");
    setAuth(false);
    rerender(<App />);
    expect(screen.getByText("sign-in screen")).toBeInTheDocument();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    goOnline();
    goOnline();
    expect(sync.syncData).not.toHaveBeenCalled();
  });

  it.each([
    [null, "dark"],
    ["light", "light"],
    ["dark", "dark"],
    ["sepia", "sepia"],
  ])("stored theme %j puts data-theme %j without writing the store", (stored, attribute) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    render(<App />);
    expect(document.documentElement.getAttribute("data-theme")).toBe(attribute);
    expect(localStorage.getItem("theme")).toBe(stored);
  });
});

describe("signed in", () => {
  it("a sign-in synchronises once and applies the stored theme again", () => {
    setAuth(false);
    const { rerender } = render(<App />);
    localStorage.setItem("theme", "light");
    setAuth(true);
    rerender(<App />);
    expect(sync.syncData).toHaveBeenCalledTimes(1);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("every online event starts a synchronisation, also while one is running", () => {
    sync.syncData.mockReturnValue(new Promise(() => {}));
    setAuth(true);
    render(<App />);
    goOnline();
    goOnline();
    expect(sync.syncData).toHaveBeenCalledTimes(3);
  });

  it("drops a failed synchronisation without a message", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    sync.syncData.mockRejectedValue(new Error("offline"));
    setAuth(true);
    render(<App />);
    goOnline();
    await act(async () => {});
    expect(alert).not.toHaveBeenCalled();
    alert.mockRestore();
  });

  it("a sign-out stops the reconnect trigger", () => {
    setAuth(true);
    const { rerender } = render(<App />);
    setAuth(false);
    rerender(<App />);
    goOnline();
    expect(sync.syncData).toHaveBeenCalledTimes(1);
    expect(screen.getByText("sign-in screen")).toBeInTheDocument();
  });
});

describe("view switching", () => {
  it.each([
    ["table", { mode: "table", tableId: 7, tableName: "Patio" }],
    ["takeaway", { mode: "takeaway", tableName: "Takeaway" }],
    ["delivery", { mode: "delivery", tableName: "Delivery" }],
  ])("choosing %s opens order taking with its target", (button, props) => {
    setAuth(true);
    render(<App />);
    fireEvent.click(screen.getByText(button));
    expect(billingProps.calls.at(-1)).toEqual(props);
    expect(screen.queryByText("dashboard")).not.toBeInTheDocument();

    fireEvent.click(screen.getByText("back"));
    expect(screen.getByText("dashboard")).toBeInTheDocument();
  });
});

describe("an order placed before a restart", () => {
  it("opens on its locked screen once signed in, and back leads to the dashboard", async () => {
    placed.orderAwaitingPayment.mockResolvedValue({ mode: "delivery", serverOrderId: 41 });
    setAuth(true);
    render(<App />);
    expect(await screen.findByText("back")).toBeInTheDocument();
    expect(billingProps.calls.at(-1)).toEqual({
      mode: "delivery",
      tableName: "Delivery",
      placedOrderId: 41,
    });
    fireEvent.click(screen.getByText("back"));
    expect(screen.getByText("dashboard")).toBeInTheDocument();
  });

  it("leaves alone a table the cashier opened before it was found", async () => {
    let found: (value: { mode: string; serverOrderId: number }) => void = () => {};
    placed.orderAwaitingPayment.mockReturnValue(new Promise((resolve) => (found = resolve)));
    setAuth(true);
    render(<App />);
    fireEvent.click(screen.getByText("table"));
    await act(async () => found({ mode: "takeaway", serverOrderId: 9 }));
    expect(billingProps.calls.at(-1)).toEqual({ mode: "table", tableId: 7, tableName: "Patio" });
  });
});
