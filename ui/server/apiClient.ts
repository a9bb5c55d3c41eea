// The page's one client for the billing server: URL, JSON and token headers, errors.
import axios from "axios";
import { isDesktopShell } from "../bridge";
import { SettingsStore } from "../settings";
import { extensionShown, noteExtensions, type Extension } from "./extensions";
import { bridgeFetch } from "./httpBridge";
import { parseJsonInParts } from "./jsonInParts";
import { bodyText } from "./replyBody";
import { noteServerCall } from "./serverReach";
import { getAuthToken, removeStoredToken } from "./tokenStore";

export interface ApiRequestConfig {
  method: string;
  url: string;
  data?: unknown;
}

export interface ApiResponse<T = unknown> {
  data: T;
  status: number;
  config: ApiRequestConfig;
  headers: Record<string, string>;
}

/** A reply outside 2xx: the server's `message` or "Request failed (<status>)". */
export class ApiError extends Error {
  readonly response: { status: number; data: unknown };
  constructor(message: string, status: number, data: unknown) {
    super(message);
    this.name = "ApiError";
    this.response = { status, data };
  }
}

export interface ApiClient {
  get<T = unknown>(path: string): Promise<ApiResponse<T>>;
  post<T = unknown>(path: string, body?: unknown): Promise<ApiResponse<T>>;
  put<T = unknown>(path: string, body?: unknown): Promise<ApiResponse<T>>;
  delete<T = unknown>(path: string): Promise<ApiResponse<T>>;
}

const DEFAULT_API_BASE: string =
  import.meta.env.VITE_PELMORA_API_BASE ?? "https://billing.pelmora.invalid";

export const CONNECT_TIMEOUT_MS = 15000;
// A server that accepts and never answers must not hang the counter.
export const OVERALL_TIMEOUT_MS = 30000;
// No reply of the billing server comes near this; a larger one is refused, never held in memory.
export const MAX_REPLY_BYTES = 32 * 1024 * 1024;

export function getApiBase(): string {
  const stored = SettingsStore.get("api_base");
  return stored ? stored : DEFAULT_API_BASE;
}

function apiRoot(): string {
  return getApiBase().replace(/\/$/, "") + "/api";
}

/** What a reply body that is not JSON gives: its first 300 characters as `message`. */
export class UnreadableBody {
  readonly message: string;
  constructor(text: string) {
    // 300 characters lie within the first 600 code units; a body of megabytes is not split whole.
    this.message = Array.from(text.slice(0, 600)).slice(0, 300).join("");
  }
}

/** Parsed reply body: {} when empty, an UnreadableBody when not JSON. */
export async function parseBody(text: string): Promise<unknown> {
  if (text === "") return {};
  try {
    return await parseJsonInParts(text);
  } catch {
    return new UnreadableBody(text);
  }
}

function serverMessage(data: unknown): string | null {
  const message = (data as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : null;
}

async function nativeRequest<T>(
  method: string,
  path: string,
  body?: unknown,
): Promise<ApiResponse<T>> {
  const url = apiRoot() + path;
  const token = getAuthToken();
  const headers: [string, string][] = [
    ["Accept", "application/json"],
    ["Content-Type", "application/json"],
  ];
  if (token) {
    headers.push(["Authorization", "Bearer " + token], ["X-API-Key", token]);
  }
  console.log("[Native Request] " + method + " " + url);
  try {
    const reply = await bridgeFetch({
      method,
      url,
      headers,
      body: body ? new TextEncoder().encode(JSON.stringify(body)) : null,
      connectTimeout: CONNECT_TIMEOUT_MS,
      timeout: OVERALL_TIMEOUT_MS,
      maxBodySize: MAX_REPLY_BYTES,
    });
    noteExtensions(apiRoot(), reply.headers);
    noteServerCall(true);
    const data = await parseBody(bodyText(reply.body));
    if (reply.status < 200 || reply.status > 299) {
      throw new ApiError(
        serverMessage(data) ?? `Request failed (${reply.status})`,
        reply.status,
        data,
      );
    }
    return {
      data: data as T,
      status: reply.status,
      config: { method, url: path, data: body },
      headers: {},
    };
  } catch (err) {
    // An ApiError came with a reply; anything else is no reply at all.
    if (!(err instanceof ApiError)) noteServerCall(false);
    console.error("[Native API Error]", (err as Error)?.message ?? "");
    if ((err as ApiError)?.response?.status === 401) await removeStoredToken();
    throw err;
  }
}

function browserClient(): ApiClient {
  const instance = axios.create({
    timeout: CONNECT_TIMEOUT_MS,
    headers: { Accept: "application/json", "Content-Type": "application/json" },
  });
  instance.interceptors.request.use((config) => {
    config.baseURL = apiRoot();
    const token = getAuthToken();
    if (token) {
      config.headers.set("Authorization", "Bearer " + token);
      config.headers.set("X-API-Key", token);
    }
    return config;
  });
  return instance as unknown as ApiClient;
}

function makeClient(): ApiClient {
  if (!isDesktopShell()) {
    console.log("API environment: browser (using axios)");
    return browserClient();
  }
  console.log("API environment: Corvane Desktop (using native fetch)");
  return {
    get: (path) => nativeRequest("GET", path),
    post: (path, body) => nativeRequest("POST", path, body),
    put: (path, body) => nativeRequest("PUT", path, body),
    delete: (path) => nativeRequest("DELETE", path),
  };
}

export const apiClient: ApiClient = makeClient();

/**
 * Whether the billing server now in use has shown `extension` in its latest reply; a server that
 * shows nothing has only the plain API.
 */
export function serverShows(extension: Extension): boolean {
  return extensionShown(apiRoot(), extension);
}

/** The server's `response.data.message`, else the error's own `message`, else the fallback. */
export function errorMessage(err: unknown, fallback: string): string {
  const fromServer = serverMessage(
    (err as { response?: { data?: unknown } } | null)?.response?.data ?? null,
  );
  if (fromServer) return fromServer;
  const own = (err as { message?: unknown } | null)?.message;
  return typeof own === "string" && own !== "" ? own : fallback;
}
