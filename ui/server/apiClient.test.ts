import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installTestShell } from "../data/testShell";
import { SettingsStore } from "../settings";
import { createHttpTestBinding } from "./httpTestBinding";

const TOKEN = "tok-SECRET-42";
const html = "<!doctype html><html><body>" + "x".repeat(400) + "</body></html>";
// Larger than the reply parser takes in one go.
const largeMenu = {
  items: Array.from({ length: 8000 }, (_, i) => ({
    id: i,
    name: `Dish ${i} "₹"`,
    variants: [{ id: i }],
  })),
};
const largeJunk = "🍛".repeat(200_000);

// Scripted replies over real loopback HTTP; the echo route shows what arrived.
const routes: Record<string, (req: http.IncomingMessage, body: string) => [number, string]> = {
  "/api/ok": () => [200, '{"value":1}'],
  "/api/empty": () => [204, ""],
  "/api/empty200": () => [200, ""],
  "/api/plain": () => [200, "plain words"],
  "/api/large": () => [200, JSON.stringify(largeMenu)],
  "/api/large-junk": () => [502, largeJunk],
  "/api/html": () => [500, html],
  "/api/numeric-message": () => [400, '{"message":5}'],
  "/api/empty-message": () => [400, '{"message":""}'],
  "/api/message": () => [422, '{"message":"Table is busy"}'],
  "/api/unauthorized": () => [401, '{"message":"Unauthenticated."}'],
  "/api/echo": (req, body) => [
    200,
    JSON.stringify({ headers: req.rawHeaders, body, method: req.method }),
  ],
};

let server: http.Server;
let base: string;
const binding = createHttpTestBinding();
let secret: string | null = null;
const secretCalls: string[] = [];
let api: typeof import("./apiClient");
let tokens: typeof import("./tokenStore");
const consoleText = () =>
  [console.log, console.error, console.warn]
    .flatMap((f) => (f as unknown as { mock: { calls: unknown[][] } }).mock.calls)
    .map((c) => c.map(String).join(" "));

beforeAll(async () => {
  server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const route = routes[req.url ?? ""];
      const [status, text] = route ? route(req, body) : [404, '{"message":"Not found"}'];
      res.writeHead(status, { "Content-Type": "text/plain" });
      res.end(text);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  installTestShell({
    ...binding.handlers,
    "plugin:secret|get_token": () => secret,
    "plugin:secret|set_token": (p) => {
      secretCalls.push("set");
      secret = (p as { token: string }).token;
      return null;
    },
    "plugin:secret|delete_token": () => {
      secretCalls.push("delete");
      secret = null;
      return null;
    },
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  api = await import("./apiClient");
  tokens = await import("./tokenStore");
});

afterAll(() => {
  server.close();
  vi.restoreAllMocks();
});

beforeEach(async () => {
  SettingsStore.set("api_base", base + "/");
  await tokens.removeStoredToken();
  binding.requests.length = 0;
  secretCalls.length = 0;
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("apiClient in the desktop shell", () => {
  it.each([
    ["/ok", 200, { value: 1 }],
    ["/empty", 204, {}],
    ["/empty200", 200, {}],
    ["/plain", 200, { message: "plain words" }],
    ["/large", 200, largeMenu],
  ])("GET %s gives status %i and its parsed body", async (path, status, data) => {
    const reply = await api.apiClient.get(path);
    expect(reply).toEqual({ data, status, config: { method: "GET", url: path }, headers: {} });
  });

  it.each([
    ["/html", 500, html.slice(0, 300), { message: html.slice(0, 300) }],
    ["/large-junk", 502, "🍛".repeat(300), { message: "🍛".repeat(300) }],
    ["/numeric-message", 400, "Request failed (400)", { message: 5 }],
    ["/empty-message", 400, "Request failed (400)", { message: "" }],
    ["/message", 422, "Table is busy", { message: "Table is busy" }],
    ["/missing", 404, "Not found", { message: "Not found" }],
  ])("GET %s fails with status %i and message %j", async (path, status, message, data) => {
    const err = await api.apiClient.get(path).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(api.ApiError);
    expect(err).toMatchObject({ message, response: { status, data } });
    expect(console.error).toHaveBeenCalledWith("[Native API Error]", message);
    expect(api.errorMessage(err, "fallback")).toBe(message);
  });

  it("gives the bridge's bare text for an unreachable server", async () => {
    SettingsStore.set("api_base", "http://127.0.0.1:1");
    const err = await api.apiClient.get("/ok").catch((e: unknown) => e);
    expect(typeof err).toBe("string");
    expect(console.error).toHaveBeenCalledWith("[Native API Error]", "");
    expect(api.errorMessage(err, "Could not reach the server")).toBe("Could not reach the server");
  });

  it("builds the URL from the stored base and bounds every call", async () => {
    await api.apiClient.get("/ok");
    SettingsStore.set("api_base", base + "//");
    await api.apiClient.get("/ok").catch(() => {});
    SettingsStore.set("api_base", "");
    await api.apiClient.get("/billing/tables").catch(() => {});
    expect(binding.requests.map((r) => r.url)).toEqual([
      `${base}/api/ok`,
      `${base}//api/ok`,
      "https://billing.pelmora.invalid/api/billing/tables",
    ]);
    expect(binding.requests[0]).toMatchObject({
      method: "GET",
      data: null,
      connectTimeout: 15000,
      timeout: 30000,
      maxBodySize: 32 * 1024 * 1024,
    });
    expect(console.log).toHaveBeenCalledWith(`[Native Request] GET ${base}/api/ok`);
  });

  it("sends the JSON and token headers in order, and bodies only when they hold something", async () => {
    const plain = await api.apiClient.post<{ headers: string[]; body: string }>("/echo", {
      a: 1,
      b: undefined,
      c: null,
      name: "Chai ₹",
    });
    expect(plain.data.body).toBe('{"a":1,"c":null,"name":"Chai ₹"}');
    expect(binding.requests[0].headers).toEqual([
      ["Accept", "application/json"],
      ["Content-Type", "application/json"],
    ]);
    await tokens.storeToken(TOKEN);
    for (const empty of [undefined, null, false, 0, ""]) {
      const reply = await api.apiClient.put<{ body: string; method: string }>("/echo", empty);
      expect(reply.data).toMatchObject({ body: "", method: "PUT" });
    }
    const signed = await api.apiClient.delete<{ headers: string[] }>("/echo");
    expect(binding.requests.at(-1)!.headers).toEqual([
      ["Accept", "application/json"],
      ["Content-Type", "application/json"],
      ["Authorization", "Bearer " + TOKEN],
      ["X-API-Key", TOKEN],
    ]);
    expect(signed.data.headers).toContain("Bearer " + TOKEN);
    expect(consoleText().some((line) => line.includes(TOKEN))).toBe(false);
  });

  it("removes the stored token on a 401, so the next request goes without it", async () => {
    await tokens.storeToken(TOKEN);
    expect(secret).toBe(TOKEN);
    const err = await api.apiClient.get("/unauthorized").catch((e: unknown) => e);
    expect(err).toMatchObject({ message: "Unauthenticated.", response: { status: 401 } });
    expect(secret).toBeNull();
    expect(tokens.getAuthToken()).toBeNull();
    await api.apiClient.get("/echo");
    expect(binding.requests.at(-1)!.headers.map(([name]) => name)).toEqual([
      "Accept",
      "Content-Type",
    ]);
  });
});

describe("errorMessage", () => {
  it.each([
    [{ response: { data: { message: "From server" } }, message: "Own" }, "From server"],
    [{ response: { data: { message: "" } }, message: "Own" }, "Own"],
    [new Error("Own"), "Own"],
    ["bare bridge text", "Fallback"],
    [null, "Fallback"],
  ])("%j gives %j", (err, expected) => {
    expect(api.errorMessage(err, "Fallback")).toBe(expected);
  });
});
