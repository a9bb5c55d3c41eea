import { act, render, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "../data/connection";
import { createSqlTestBinding, type SqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell } from "../data/testShell";
import { SettingsStore } from "../settings";
import {
  DEMO_EMAIL,
  DEMO_PASSWORD,
  demoServerAvailable,
  startDemoServer,
  type DemoServer,
} from "./demoServerForTests";
import { createHttpTestBinding } from "./httpTestBinding";

let server: DemoServer;
let auth: typeof import("./auth");
let api: typeof import("./apiClient");
let tokens: typeof import("./tokenStore");
let stored: string | null = null;
let storeDown = false;
let sql: SqlTestBinding;
let keptWhenTokenStored: unknown[][] = [];
const http = createHttpTestBinding();

const secretStore = {
  "plugin:secret|get_token": () => {
    if (storeDown) throw "no Secret Service reachable";
    return stored;
  },
  "plugin:secret|set_token": (p: unknown) => {
    if (storeDown) throw "no Secret Service reachable";
    stored = (p as { token: string }).token;
    keptWhenTokenStored =
      sql.database().exec("SELECT key FROM settings ORDER BY key")[0]?.values ?? [];
    return null;
  },
  "plugin:secret|delete_token": () => {
    if (storeDown) throw "no Secret Service reachable";
    stored = null;
    return null;
  },
};

function useSignedIn() {
  return auth.useAuth();
}

async function mountAuth() {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <auth.AuthProvider>{children}</auth.AuthProvider>
  );
  const hook = renderHook(useSignedIn, { wrapper });
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

const allConsole = () =>
  [console.log, console.warn, console.error]
    .flatMap((f) => vi.mocked(f).mock.calls)
    .map((c) => c.map(String).join(" "));

describe.skipIf(!demoServerAvailable)("sign-in state", () => {
  beforeAll(async () => {
    server = await startDemoServer();
    // The client picks the bridge transport when it is loaded, so the shell comes first.
    installTestShell({ ...http.handlers, ...secretStore });
    vi.spyOn(console, "log").mockImplementation(() => {});
    auth = await import("./auth");
    api = await import("./apiClient");
    tokens = await import("./tokenStore");
  });

  afterAll(() => {
    server?.stop();
    resetConnectionForTests();
    vi.restoreAllMocks();
  });

  beforeEach(async () => {
    stored = null;
    storeDown = false;
    localStorage.clear();
    // Every test is a till with a kot.db of its own.
    sql = await createSqlTestBinding();
    installTestShell({ ...http.handlers, ...secretStore, ...sql.handlers });
    resetConnectionForTests();
    await tokens.removeStoredToken();
    vi.spyOn(console, "warn")
      .mockImplementation(() => {})
      .mockClear();
    vi.spyOn(console, "error")
      .mockImplementation(() => {})
      .mockClear();
  });

  const ravi = '{"name":"Ravi","role":"cashier"}';
  it.each([
    ["token, address and user", "t1", "http://a", ravi, true],
    ["token without user", "t1", "http://a", null, false],
    ["token without address", "t1", null, ravi, false],
    ["token and a damaged user", "t1", "http://a", "{not json", false],
    ["user without token", null, "http://a", ravi, false],
  ])("restores %s", async (_name, token, address, user, signedIn) => {
    stored = token;
    if (address) localStorage.setItem("api_base", address);
    if (user) localStorage.setItem("user", user);
    const { result } = await mountAuth();
    expect(result.current.isAuthenticated).toBe(signedIn);
    expect(result.current.token).toBe(signedIn ? token : null);
    expect(result.current.user).toEqual(signedIn ? JSON.parse(user!) : null);
    // A token the till cannot use is not kept either.
    expect(stored).toBe(signedIn ? token : null);
  });

  it("restores the address and user from kot.db when local storage lost them", async () => {
    SettingsStore.set("api_base", "http://a");
    SettingsStore.set("user", ravi);
    await SettingsStore.written();
    localStorage.clear();
    stored = "t1";
    const { result } = await mountAuth();
    expect(result.current).toMatchObject({ isAuthenticated: true, user: JSON.parse(ravi) });
    expect(SettingsStore.get("api_base")).toBe("http://a");
  });

  it("starts signed out when the token store cannot be reached", async () => {
    storeDown = true;
    const { result } = await mountAuth();
    expect(result.current.isAuthenticated).toBe(false);
    expect(console.warn).toHaveBeenCalled();
  });

  it("signs in: token in the protected store only, user stored, logout keeps the address", async () => {
    const { result } = await mountAuth();
    let user: unknown;
    await act(async () => {
      user = await result.current.login(DEMO_EMAIL, DEMO_PASSWORD, server.base + "/");
    });
    expect(result.current.isAuthenticated).toBe(true);
    expect(user).toEqual(result.current.user);
    expect(JSON.parse(SettingsStore.get("user")!)).toEqual(user);
    expect(stored).toBe(result.current.token);
    expect(Object.values({ ...localStorage })).not.toContain(stored);
    // On disk before the token is stored: a power cut then still finds the address and user.
    expect(keptWhenTokenStored).toEqual([["api_base"], ["user"]]);
    const durable = sql.database().exec("SELECT key, value FROM settings")[0].values;
    expect(Object.fromEntries(durable)).toEqual({
      api_base: server.base + "/",
      user: JSON.stringify(user),
    });
    expect(new TextDecoder().decode(sql.exportFile())).not.toContain(stored);
    expect(allConsole().some((line) => line.includes(stored!))).toBe(false);

    act(() => result.current.logout());
    expect(result.current).toMatchObject({ isAuthenticated: false, user: null, token: null });
    expect(stored).toBeNull();
    expect(SettingsStore.get("user")).toBeNull();
    expect(SettingsStore.get("api_base")).toBe(server.base + "/");
  });

  it("a failed sign-in keeps the typed address and stores nothing", async () => {
    const { result } = await mountAuth();
    const err = await result.current
      .login(DEMO_EMAIL, "wrong", server.base)
      .catch((e: unknown) => e);
    expect(err).toBeInstanceOf(api.ApiError);
    expect(api.errorMessage(err, "Login failed")).not.toBe("Login failed");
    expect(SettingsStore.get("api_base")).toBe(server.base);
    expect(stored).toBeNull();
    expect(SettingsStore.get("user")).toBeNull();
    expect(result.current.isAuthenticated).toBe(false);
  });

  it("refuses a reply without a token and stores nothing", async () => {
    await server.fault({
      path: "/api/billing/login",
      count: 1,
      mode: "status",
      status: 200,
      body: { user: { name: "X" } },
    });
    const { result } = await mountAuth();
    await expect(result.current.login(DEMO_EMAIL, DEMO_PASSWORD, server.base)).rejects.toThrow(
      "The server's sign-in reply lacks the token or the user",
    );
    expect(stored).toBeNull();
    expect(SettingsStore.get("user")).toBeNull();
  });

  it("keeps the token for this run only when the store is down, never in the clear", async () => {
    const { result } = await mountAuth();
    storeDown = true;
    await act(async () => {
      await result.current.login(DEMO_EMAIL, DEMO_PASSWORD, server.base);
    });
    const token = result.current.token!;
    expect(result.current.isAuthenticated).toBe(true);
    expect(tokens.getAuthToken()).toBe(token);
    expect(console.warn).toHaveBeenCalledWith(
      "[Auth] Token store unavailable; the sign-in lasts for this run only:",
      "no Secret Service reachable",
    );
    expect(Object.values({ ...localStorage })).not.toContain(token);
    expect(allConsole().some((line) => line.includes(token))).toBe(false);
    // Authorised calls still work in this run.
    await expect(api.apiClient.get("/billing/tables")).resolves.toMatchObject({ status: 200 });
  });

  it("after a 401 the state stays signed in and later requests carry no token", async () => {
    const { result } = await mountAuth();
    await act(async () => {
      await result.current.login(DEMO_EMAIL, DEMO_PASSWORD, server.base);
    });
    await server.fault({
      path: "/api/billing/tables",
      count: 1,
      mode: "status",
      status: 401,
      body: { message: "Unauthenticated." },
    });
    await expect(api.apiClient.get("/billing/tables")).rejects.toMatchObject({
      response: { status: 401 },
    });
    expect(stored).toBeNull();
    expect(result.current.isAuthenticated).toBe(true);
    await api.apiClient.get("/billing/categories").catch(() => {});
    expect(http.requests.at(-1)!.headers.map(([name]) => name)).toEqual(["Accept", "Content-Type"]);
  });

  it("useAuth outside the provider is refused", () => {
    function Bare() {
      auth.useAuth();
      return null;
    }
    expect(() => render(<Bare />)).toThrow("useAuth must be used within AuthProvider");
  });
});
