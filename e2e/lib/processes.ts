// Child processes for the journeys: start, watch output, wait with bounds, and end by process id.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";

const OUTPUT_LIMIT = 64 * 1024;

/** Polls `check` until it returns a value other than undefined/false, or throws after `timeoutMs`. */
export async function waitUntil<T>(
  what: string,
  check: () => Promise<T | undefined | false> | T | undefined | false,
  timeoutMs: number,
  intervalMs = 50,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() >= deadline) {
      const cause = lastError instanceof Error ? `: ${lastError.message}` : "";
      throw new Error(`Timed out after ${timeoutMs} ms waiting for ${what}${cause}`);
    }
    await sleep(intervalMs);
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** A free TCP port on loopback (the kernel picks it; the small race is acceptable for tests). */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

/**
 * True when `pid` itself holds the socket listening on loopback `port`. A port picked free may be
 * taken by another program before ours binds it, and a program that cannot bind its debugging
 * port goes on without one: without this check a journey could drive someone else's window.
 */
export function listensOn(pid: number, port: number): boolean {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const listening = readFileSync("/proc/net/tcp", "utf8")
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[1] === local && fields[3] === "0A")
    .map((fields) => `socket:[${fields[9]}]`);
  if (listening.length === 0) return false;
  const fdDir = `/proc/${pid}/fd`;
  return readdirSync(fdDir).some((fd) => {
    try {
      return listening.includes(readlinkSync(`${fdDir}/${fd}`));
    } catch {
      return false; // closed meanwhile
    }
  });
}

/** True while `pid` names a live process; a zombie counts as ended. */
export function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return true;
  try {
    const fields = readFileSync(stat, "utf8");
    return fields.slice(fields.lastIndexOf(")") + 2, fields.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

/** Sends `signal` to `pid`, waits up to `graceMs` for it to end, then kills it outright. */
export async function stopPid(pid: number, signal: NodeJS.Signals = "SIGTERM", graceMs = 10_000) {
  if (!isAlive(pid)) return;
  try {
    process.kill(pid, signal);
  } catch {
    return;
  }
  try {
    await waitUntil(`process ${pid} to end`, () => !isAlive(pid), graceMs);
  } catch {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      return;
    }
    await waitUntil(`process ${pid} to end after SIGKILL`, () => !isAlive(pid), 5_000);
  }
}

// Last resort when the test process itself goes away: nothing we started may outlive it.
const livePids = new Set<number>();
process.on("exit", () => {
  for (const pid of livePids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

/** Remembers a process that is not our direct child (a forked daemon) for the exit sweep. */
export function trackPid(pid: number): void {
  livePids.add(pid);
}

export function untrackPid(pid: number): void {
  livePids.delete(pid);
}

export interface Started {
  readonly child: ChildProcess;
  readonly pid: number;
  /** Everything the process wrote so far (both streams, the last 64 KiB). */
  output(): string;
  /** Waits for a line of standard output matching `pattern`; fails if the process ends first. */
  waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpMatchArray>;
  /** Resolves with the exit code (or the signal name) once the process has ended. */
  readonly exited: Promise<number | string>;
  hasExited(): boolean;
  /** SIGTERM (or `signal`), bounded wait, then SIGKILL; false when it took the SIGKILL. */
  stop(signal?: NodeJS.Signals, graceMs?: number): Promise<boolean>;
}

export interface StartOptions {
  env: NodeJS.ProcessEnv;
  cwd?: string;
  /** Written to standard input, which is then closed. */
  stdin?: string;
}

export function startProcess(command: string, args: string[], options: StartOptions): Started {
  const child = spawn(command, args, {
    env: options.env,
    cwd: options.cwd,
    stdio: ["pipe", "pipe", "pipe"],
  });
  if (child.pid === undefined) {
    // The spawn failure is reported once more as an event; it is this throw that counts.
    child.once("error", () => undefined);
    throw new Error(`Could not start ${command}`);
  }
  const pid = child.pid;
  livePids.add(pid);
  let output = "";
  let stdoutLines = "";
  const lineWaiters = new Set<() => void>();
  let exitValue: number | string | undefined;
  const exited = new Promise<number | string>((resolve) => {
    child.once("exit", (code, signal) => {
      livePids.delete(pid);
      exitValue = code ?? signal ?? "unknown";
      resolve(exitValue);
      for (const wake of lineWaiters) wake();
    });
  });
  const keep = (chunk: Buffer) => {
    output = (output + chunk.toString("utf8")).slice(-OUTPUT_LIMIT);
  };
  child.stdout?.on("data", (chunk: Buffer) => {
    keep(chunk);
    stdoutLines = (stdoutLines + chunk.toString("utf8")).slice(-OUTPUT_LIMIT);
    for (const wake of lineWaiters) wake();
  });
  child.stderr?.on("data", keep);
  child.on("error", (err) => keep(Buffer.from(`\n[spawn error] ${err.message}\n`)));
  child.stdin?.on("error", () => undefined);
  child.stdin?.end(options.stdin ?? "");

  const waitForLine = (pattern: RegExp, timeoutMs: number) =>
    new Promise<RegExpMatchArray>((resolve, reject) => {
      const timer = setTimeout(() => {
        lineWaiters.delete(check);
        reject(
          new Error(`${command}: no line matching ${pattern} within ${timeoutMs} ms\n${output}`),
        );
      }, timeoutMs);
      const check = () => {
        for (const line of stdoutLines.split("\n")) {
          const match = line.match(pattern);
          if (match) {
            clearTimeout(timer);
            lineWaiters.delete(check);
            resolve(match);
            return;
          }
        }
        if (exitValue !== undefined) {
          clearTimeout(timer);
          lineWaiters.delete(check);
          reject(
            new Error(`${command} ended (${exitValue}) before printing ${pattern}\n${output}`),
          );
        }
      };
      lineWaiters.add(check);
      check();
    });

  const stop = async (signal: NodeJS.Signals = "SIGTERM", graceMs = 10_000) => {
    if (exitValue !== undefined) return true;
    try {
      process.kill(pid, signal);
    } catch {
      return true;
    }
    const ended = await Promise.race([exited.then(() => true), sleep(graceMs).then(() => false)]);
    if (!ended) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        return false;
      }
      await Promise.race([exited, sleep(5_000)]);
    }
    return ended;
  };

  return {
    child,
    pid,
    output: () => output,
    waitForLine,
    exited,
    hasExited: () => exitValue !== undefined,
    stop,
  };
}

/** The environment of this process without the variables that would reach the developer's desktop. */
export function baseEnv(): NodeJS.ProcessEnv {
  const env = { ...process.env };
  for (const name of [
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "DBUS_SESSION_BUS_ADDRESS",
    "XDG_RUNTIME_DIR",
    "CUPS_SERVER",
    "PRINTER",
    "LPDEST",
  ]) {
    delete env[name];
  }
  return env;
}

export interface RunResult {
  code: number | null;
  stdout: string;
  stderr: string;
}

/** Runs a short command to completion (bounded), never through a shell. */
export function run(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  timeoutMs = 10_000,
): Promise<RunResult> {
  return new Promise((resolve) => {
    execFile(
      command,
      args,
      { env, timeout: timeoutMs, encoding: "utf8" },
      (err, stdout, stderr) => {
        const code = err ? (typeof err.code === "number" ? err.code : null) : 0;
        resolve({ code, stdout, stderr: stderr || (err && code === null ? err.message : "") });
      },
    );
  });
}

/** Runs `start`; if it throws, removes the folder made for it first. */
export function withCleanup<T>(dir: { remove(): void }, start: () => T): T {
  try {
    return start();
  } catch (err) {
    dir.remove();
    throw err;
  }
}
