// The demo billing server started for one test file, with its test-control interface.
import { join } from "node:path";

import { registerStop } from "./cleanup.js";
import { builtProgram, makeTempDir } from "./paths.js";
import { baseEnv, startProcess, withCleanup } from "./processes.js";

const START_TIMEOUT_MS = 15_000;

export interface FaultSpec {
  /** Glob over the request path; `*` matches any run of characters. */
  path: string;
  method?: string;
  /** How many requests it hits; -1 until cleared. */
  count?: number;
  mode: "status" | "close" | "hang" | "delay" | "drop_reply";
  status?: number;
  body?: unknown;
  /** A text sent as it stands (served as HTML), in place of the JSON `body`. */
  raw_body?: string;
  /** The body sent this many times in a row, streamed: an oversized reply. */
  repeat?: number;
  delay_ms?: number;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
  /** Whether the server acted on it: false when a fault failed it first. */
  served: boolean;
}

export interface DemoServer {
  /** Base address, e.g. http://127.0.0.1:41234 (the page's `api_base`). */
  url: string;
  email: string;
  password: string;
  pid: number;
  reset(): Promise<void>;
  addFault(fault: FaultSpec): Promise<number>;
  clearFaults(): Promise<void>;
  requests(): Promise<RecordedRequest[]>;
  clearRequests(): Promise<void>;
  state(): Promise<Record<string, unknown>>;
  /**
   * A call of the billing API (`path` below /api) with a sign-in of the test's own, apart from
   * the program; answers the parsed reply and throws on a failure status.
   */
  api(method: string, path: string, body?: unknown): Promise<unknown>;
  output(): string;
  stop(): Promise<void>;
}

export interface DemoServerOptions {
  email?: string;
  password?: string;
  /** Only the plain billing API, none of the demo server's extensions. */
  plainApi?: boolean;
}

export async function startDemoServer(options: DemoServerOptions = {}): Promise<DemoServer> {
  const binary = builtProgram("pelmora-demo-server", [
    "tools/demo-server/pelmora-demo-server",
    "pelmora-demo-server",
  ]);
  const dir = makeTempDir("demo-server");
  const args = ["--host", "127.0.0.1", "--port", "0", "--test-control"];
  args.push("--db", join(dir.path, "billing.db"));
  if (options.email) args.push("--email", options.email);
  if (options.password) args.push("--password", options.password);
  if (options.plainApi) args.push("--plain-api");
  const proc = withCleanup(dir, () =>
    startProcess(binary, args, { env: baseEnv(), cwd: dir.path }),
  );
  const stop = registerStop(async () => {
    await proc.stop();
    dir.remove();
  });
  let url: string;
  try {
    const match = await proc.waitForLine(
      /pelmora-demo-server listening on (http:\/\/127\.0\.0\.1:\d+)/,
      START_TIMEOUT_MS,
    );
    url = match[1];
  } catch (err) {
    await stop();
    throw err;
  }

  const control = async (method: string, path: string, body?: unknown): Promise<unknown> => {
    const response = await fetch(`${url}/__test/${path}`, {
      method,
      headers: body === undefined ? undefined : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(10_000),
    });
    const text = await response.text();
    if (!response.ok) {
      throw new Error(`${method} /__test/${path} answered ${response.status}: ${text}`);
    }
    return text ? JSON.parse(text) : null;
  };

  const email = options.email ?? "cashier@pelmora.test";
  const password = options.password ?? "demo1234";
  const api = async (method: string, path: string, body?: unknown): Promise<unknown> => {
    const call = async (route: string, verb: string, payload: unknown, token?: string) => {
      const reply = await fetch(`${url}/api${route}`, {
        method: verb,
        headers: {
          "Content-Type": "application/json",
          Accept: "application/json",
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
        },
        body: payload === undefined ? undefined : JSON.stringify(payload),
        signal: AbortSignal.timeout(10_000),
      });
      const text = await reply.text();
      if (!reply.ok) throw new Error(`${verb} /api${route} answered ${reply.status}: ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const { token } = (await call("/billing/login", "POST", { email, password })) as {
      token: string;
    };
    return call(path, method, body, token);
  };

  return {
    url,
    email,
    password,
    pid: proc.pid,
    reset: async () => void (await control("POST", "reset")),
    addFault: async (fault) => ((await control("POST", "faults", fault)) as { id: number }).id,
    clearFaults: async () => void (await control("DELETE", "faults")),
    requests: async () => (await control("GET", "requests")) as RecordedRequest[],
    clearRequests: async () => void (await control("DELETE", "requests")),
    state: async () => (await control("GET", "state")) as Record<string, unknown>,
    api,
    output: proc.output,
    stop,
  };
}
