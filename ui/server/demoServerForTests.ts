// Starts the demo billing server for a test file on a free loopback port, and drives its test control.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const uiDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");

export const demoServerBinary =
  process.env.PELMORA_DEMO_SERVER ??
  path.resolve(uiDir, "../build/tools/demo-server/pelmora-demo-server");

export const demoServerAvailable = existsSync(demoServerBinary);
if (!demoServerAvailable) {
  console.warn(
    `Skipping demo-server tests: no executable at ${demoServerBinary} (build it, or set PELMORA_DEMO_SERVER)`,
  );
}

export const DEMO_EMAIL = "cashier@pelmora.test";
export const DEMO_PASSWORD = "demo1234";

export interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
}

export interface DemoServer {
  base: string;
  stop(): void;
  control(method: string, route: string, body?: unknown): Promise<unknown>;
  reset(): Promise<void>;
  fault(rule: Record<string, unknown>): Promise<void>;
  requests(): Promise<LoggedRequest[]>;
  state(): Promise<Record<string, Record<string, unknown>[]>>;
}

/** `plainApi`: a server with only the plain API, as the restaurant's own may be. */
export async function startDemoServer(options: { plainApi?: boolean } = {}): Promise<DemoServer> {
  const dir = mkdtempSync(path.join(tmpdir(), "pelmora-demo-"));
  const args = ["--host", "127.0.0.1", "--port", "0", "--test-control"];
  if (options.plainApi) args.push("--plain-api");
  const child: ChildProcess = spawn(
    demoServerBinary,
    [...args, "--db", path.join(dir, "demo.db")],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  const base = await new Promise<string>((resolve, reject) => {
    let out = "";
    const timer = setTimeout(
      () => reject(new Error("demo server did not start within 30 s")),
      30_000,
    );
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const m = /pelmora-demo-server listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`demo server exited with ${code}: ${out}`));
    });
  });
  const control = async (method: string, route: string, body?: unknown) => {
    const res = await fetch(base + route, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  return {
    base,
    stop() {
      if (child.pid) process.kill(child.pid, "SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
    control,
    reset: async () => {
      await control("POST", "/__test/reset");
    },
    fault: async (rule) => {
      await control("POST", "/__test/faults", rule);
    },
    requests: async () => (await control("GET", "/__test/requests")) as LoggedRequest[],
    state: async () =>
      (await control("GET", "/__test/state")) as Record<string, Record<string, unknown>[]>,
  };
}
