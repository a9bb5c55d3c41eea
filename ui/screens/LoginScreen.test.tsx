import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../server/apiClient";
import { LoginScreen } from "./LoginScreen";

const auth = vi.hoisted(() => ({ login: vi.fn() }));
vi.mock("../server/auth", () => ({ useAuth: () => ({ login: auth.login }) }));

const alert = vi.spyOn(window, "alert");
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

async function fillAndSubmit(base?: string) {
  const user = userEvent.setup();
  if (base !== undefined) {
    await user.clear(field("API Base URL"));
    await user.type(field("API Base URL"), base);
  }
  await user.type(field("Email Address"), "cashier@pelmora.test");
  await user.type(field("Password"), "wrong-pass");
  await user.click(screen.getByRole("button", { name: /Sign In/ }));
}

beforeEach(() => {
  localStorage.clear();
  auth.login.mockReset();
  alert.mockReset().mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(cleanup);

describe("address field", () => {
  it("offers the local address on port 8000 when none is stored", () => {
    localStorage.setItem("api_base", "");
    render(<LoginScreen />);
    expect(field("API Base URL")).toHaveValue("http://localhost:8000");
    expect(field("API Base URL")).toHaveAttribute("placeholder", "http://localhost:8000");
  });

  it("offers the stored address", () => {
    localStorage.setItem("api_base", "http://10.0.0.5:9000");
    render(<LoginScreen />);
    expect(field("API Base URL")).toHaveValue("http://10.0.0.5:9000");
  });
});

it("hands login the texts exactly as typed, spaces included", async () => {
  auth.login.mockResolvedValue({ name: "Asha" });
  render(<LoginScreen />);
  await fillAndSubmit("  http://127.0.0.1:8000/ ");
  expect(auth.login).toHaveBeenCalledExactlyOnceWith(
    "cashier@pelmora.test",
    "wrong-pass",
    "  http://127.0.0.1:8000/ ",
  );
  expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  expect(alert).not.toHaveBeenCalled();
});

describe("a failed sign-in", () => {
  it.each([
    [
      "the server's message",
      new ApiError("Invalid credentials", 422, { message: "Invalid credentials" }),
      "Invalid credentials",
    ],
    [
      "the client's status text",
      new ApiError("Request failed (500)", 500, {}),
      "Request failed (500)",
    ],
    [
      "the fixed text for a bridge failure",
      "error sending request: connection refused",
      "Login failed",
    ],
    ["the fixed text for an error without text", new Error(""), "Login failed"],
  ])("shows %s in the box and the alert", async (_case, failure, message) => {
    auth.login.mockRejectedValue(failure);
    render(<LoginScreen />);
    await fillAndSubmit();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(alert).toHaveBeenCalledExactlyOnceWith(`Login Error: ${message}`);
    expect(field("Password")).toHaveValue("wrong-pass");
  });

  it("keeps its message while the fields are edited, and the next try clears it", async () => {
    auth.login.mockRejectedValueOnce(
      new ApiError("Invalid credentials", 422, { message: "Invalid credentials" }),
    );
    render(<LoginScreen />);
    await fillAndSubmit();
    await userEvent.type(field("Password"), "x");
    expect(screen.getByRole("alert")).toHaveTextContent("Invalid credentials");

    auth.login.mockReturnValueOnce(new Promise(() => {}));
    await userEvent.click(screen.getByRole("button"));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

it("while busy shows only the spinner and takes no second submission", async () => {
  let finish: (value: unknown) => void = () => {};
  auth.login.mockReturnValue(new Promise((resolve) => (finish = resolve)));
  render(<LoginScreen />);
  await fillAndSubmit();
  const button = screen.getByRole("button");
  expect(button).toBeDisabled();
  expect(button).toHaveTextContent("");
  expect(screen.getByRole("status")).toBeInTheDocument();

  fireEvent.submit(button.closest("form")!);
  expect(auth.login).toHaveBeenCalledTimes(1);

  await act(async () => finish({ name: "Asha" }));
  expect(screen.getByRole("button", { name: /Sign In/ })).toBeEnabled();
});

it("never writes the password to the console", async () => {
  auth.login.mockRejectedValue("refused");
  render(<LoginScreen />);
  await fillAndSubmit();
  const logged = JSON.stringify([
    vi.mocked(console.log).mock.calls,
    vi.mocked(console.error).mock.calls,
  ]);
  expect(logged).toContain("Login started for:");
  expect(logged).not.toContain("wrong-pass");
});
