import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsScreen } from "./SettingsScreen";

const theme = () => document.documentElement.getAttribute("data-theme");
const printerField = () => screen.getByLabelText("Printer Name (CUPS/lp/Windows Name)");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("theme", () => {
  it("opening with no theme stored stores and applies dark at once", () => {
    render(<SettingsScreen />);
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(theme()).toBe("dark");
  });

  it("Light and Dark apply and store immediately", () => {
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("button", { name: /Light/ }));
    expect(theme()).toBe("light");
    expect(localStorage.getItem("theme")).toBe("light");
    fireEvent.click(screen.getByRole("button", { name: /Dark/ }));
    expect(theme()).toBe("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
  });

  it("opens on the stored light theme", () => {
    localStorage.setItem("theme", "light");
    render(<SettingsScreen />);
    expect(screen.getByRole("button", { name: /Light/ })).toHaveAttribute("aria-pressed", "true");
    expect(theme()).toBe("light");
  });
});

describe("printer name", () => {
  it.each(["  XP-80 ", ""])("stores %j exactly as typed", (name) => {
    localStorage.setItem("printer_name", "old");
    render(<SettingsScreen />);
    fireEvent.change(printerField(), { target: { value: name } });
    fireEvent.click(screen.getByRole("button", { name: /Save Configuration/ }));
    expect(localStorage.getItem("printer_name")).toBe(name);
  });

  it("shows Settings Saved for 2000 ms", () => {
    vi.useFakeTimers();
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("button", { name: /Save Configuration/ }));
    expect(screen.getByRole("button", { name: /Settings Saved/ })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole("button", { name: /Settings Saved/ })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: /Save Configuration/ })).toBeInTheDocument();
  });

  it("an unsaved edit is gone when the tab is opened again", () => {
    localStorage.setItem("printer_name", "POS-58");
    const first = render(<SettingsScreen />);
    fireEvent.change(printerField(), { target: { value: "XP-80" } });
    first.unmount();
    render(<SettingsScreen />);
    expect(printerField()).toHaveValue("POS-58");
    expect(localStorage.getItem("printer_name")).toBe("POS-58");
  });
});

it("shows the tips with their exact wording", () => {
  render(<SettingsScreen />);
  expect(screen.getByText(/Linux\/macOS Tip:/).closest("p")).toHaveTextContent(
    "Linux/macOS Tip: Run lpstat -p to find your printer name.",
  );
  expect(screen.getByText(/Windows Tip:/).closest("p")).toHaveTextContent(
    'Windows Tip: Open "Printers & Scanners" in Settings. Use the exact name shown (e.g., XP-80). For best results, use the "Generic / Text Only" driver.',
  );
});
