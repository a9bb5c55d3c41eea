// The real program, started headless on its own data folders and driven over the DevTools protocol.
import { join } from "node:path";

import { chromium, type Browser, type Page } from "playwright-core";

import { startBeacon } from "./beacon.js";
import { registerStop } from "./cleanup.js";
import type { Keyring } from "./keyring.js";
import { artifactsDir, builtProgram, ensureDir, makeTempDir } from "./paths.js";
import type { Printer } from "./printer.js";
import type { Display } from "./display.js";
import {
  baseEnv,
  freePort,
  listensOn,
  sleep,
  startProcess,
  waitUntil,
  type Started,
} from "./processes.js";

const START_TIMEOUT_MS = 30_000;
const STOP_GRACE_MS = 15_000;
// What one page action or wait may take on a busy 2-core machine, unless the step sets its own.
const ACTION_TIMEOUT_MS = 30_000;
const APP_ID = "com.quorvel.pelmora";
const WINDOW_TITLE = "Pelmora Till";

// Playwright's injected script asks Element.checkVisibility, which this Chromium lacks.
const CHECK_VISIBILITY_POLYFILL = `(() => {
  if (typeof Element === "undefined" || Element.prototype.checkVisibility) return;
  Element.prototype.checkVisibility = function () {
    if (!this.isConnected) return false;
    for (let el = this; el; el = el.parentElement) {
      if (getComputedStyle(el).display === "none") return false;
    }
    return this.getClientRects().length > 0 || getComputedStyle(this).display === "contents";
  };
})();`;

// Native dialogs would block the session: record them and answer confirms from the test.
const DIALOG_RECORDER = `(() => {
  const answers = (window.__pelmoraConfirmAnswers = []);
  const report = (kind, text) => {
    try { window.__pelmoraDialog(kind, text); } catch {}
  };
  window.alert = (message) => { report("alert", String(message ?? "")); };
  window.confirm = (message) => {
    report("confirm", String(message ?? ""));
    return answers.length ? answers.shift() : true;
  };
})();`;

export interface LaunchOptions {
  /** The program to start (an installed one); default: the one in the build folder. */
  program?: string;
  /** Reused across launches: HOME, XDG_DATA_HOME ... live below it. Default: a fresh folder. */
  dataDir?: string;
  keyring?: Keyring;
  printer?: Printer;
  /** Extra variables; `undefined` removes one. */
  env?: Record<string, string | undefined>;
}

export type InvokeResult = { ok: true; value: unknown } | { ok: false; error: unknown };

export class Till {
  page!: Page;
  /** The program's application data folder (kot.db, logs/, thumbnails/). */
  readonly appDataDir: string;
  private browser: Browser | undefined;
  private endpoint = "";
  private proc: Started | undefined;
  private readonly alertTexts: string[] = [];
  private readonly confirmTexts: string[] = [];
  private readonly unregister: () => Promise<void>;

  private constructor(
    readonly dataDir: string,
    private readonly options: LaunchOptions,
    private readonly removeDataDir: (() => void) | undefined,
  ) {
    this.appDataDir = join(dataDir, "data", APP_ID);
    this.unregister = registerStop(() => this.shutDown());
  }

  static async launch(options: LaunchOptions = {}): Promise<Till> {
    const temp = options.dataDir ? undefined : makeTempDir("till");
    const till = new Till(options.dataDir ?? temp!.path, options, temp?.remove);
    try {
      await till.start();
    } catch (err) {
      await till.stop();
      throw err;
    }
    return till;
  }

  get pid(): number | undefined {
    return this.proc?.pid;
  }

  /** What the program wrote to standard output and error in this launch. */
  output(): string {
    return this.proc?.output() ?? "";
  }

  alerts(): string[] {
    return [...this.alertTexts];
  }

  confirms(): string[] {
    return [...this.confirmTexts];
  }

  /** Queues answers for the next confirm dialogs of this page; with none queued they answer true. */
  async answerConfirm(...answers: boolean[]): Promise<void> {
    await this.page.evaluate((queued) => {
      const w = window as unknown as { __pelmoraConfirmAnswers: boolean[] };
      w.__pelmoraConfirmAnswers.push(...queued);
    }, answers);
  }

  /** Calls a host command through the page's bridge object; bytes come back as a number array. */
  async invoke(cmd: string, args?: unknown): Promise<InvokeResult> {
    return this.page.evaluate(
      async ({ cmd, args }) => {
        const w = window as unknown as {
          __PELMORA_INTERNALS__: { invoke(cmd: string, args?: unknown): Promise<unknown> };
        };
        try {
          const value = await w.__PELMORA_INTERNALS__.invoke(cmd, args as object | undefined);
          return {
            ok: true as const,
            value: value instanceof ArrayBuffer ? [...new Uint8Array(value)] : value,
          };
        } catch (error) {
          return { ok: false as const, error };
        }
      },
      { cmd, args },
    );
  }

  /** How many bytes the page's own XMLHttpRequest reads from `url`, or "failed". */
  async pageReadBytes(url: string): Promise<number | "failed"> {
    return this.page.evaluate(
      (url) =>
        new Promise<number | "failed">((resolve) => {
          const request = new XMLHttpRequest();
          request.open("GET", url);
          request.responseType = "arraybuffer";
          request.onload = () => resolve((request.response as ArrayBuffer).byteLength);
          request.onerror = () => resolve("failed");
          request.send();
        }),
      url,
    );
  }

  /**
   * Runs `work(arg)` in the page with the DevTools connection let go, and answers its value. An
   * attached protocol costs the page as it runs (each piece of every response it loads is kept for
   * the inspector), which a till at the counter never pays: what is timed in `work` is timed as the
   * cashier's till runs. `onStart` and `onEnd` are called as the work starts and once it has
   * ended, told by the page through its HTTP bridge; `work` must not need the connection.
   */
  async unattended<A, T>(
    work: (arg: A) => Promise<T>,
    arg: A,
    { onStart, onEnd }: { onStart?: () => void; onEnd?: () => void } = {},
    timeoutMs = ACTION_TIMEOUT_MS,
  ): Promise<T> {
    let detached!: () => void;
    const mayStart = new Promise<void>((resolve) => (detached = resolve));
    const beacon = await startBeacon(mayStart, { onStart, onEnd });
    try {
      await this.page.evaluate(
        ({ source, arg, beacon }) => {
          const w = window as unknown as {
            __PELMORA_INTERNALS__: { invoke(cmd: string, args: object): Promise<unknown> };
            __unattended?: { ok: true; value: unknown } | { ok: false; error: string };
          };
          const invoke = w.__PELMORA_INTERNALS__.invoke;
          const call = async (path: string) => {
            const rid = await invoke("plugin:http|fetch", {
              clientConfig: { method: "GET", url: beacon + path, headers: [], data: null },
            });
            await invoke("plugin:http|fetch_send", { rid });
          };
          delete w.__unattended;
          const work = new Function(`return (${source})`)() as (arg: unknown) => Promise<unknown>;
          void (async () => {
            try {
              await call("/start");
              w.__unattended = { ok: true, value: await work(arg) };
            } catch (error) {
              w.__unattended = { ok: false, error: String(error) };
            }
            await call("/end");
          })();
        },
        { source: work.toString(), arg, beacon: beacon.url },
      );
      await this.detach();
      detached();
      await beacon.ended(timeoutMs);
    } finally {
      await beacon.close();
      if (!this.browser) await this.attach();
    }
    const outcome = await this.page.evaluate(
      () => (window as unknown as { __unattended?: unknown }).__unattended,
    );
    if (!outcome) throw new Error("the page's work left no outcome");
    const told = outcome as { ok: true; value: T } | { ok: false; error: string };
    if (!told.ok) throw new Error(told.error);
    return told.value;
  }

  /** Rows of a query on the program's own kot.db, through its SQL bridge; throws on a failure. */
  async select(query: string, values: unknown[] = []): Promise<Record<string, unknown>[]> {
    await this.invoke("plugin:sql|load", { db: "sqlite:kot.db" });
    const reply = await this.invoke("plugin:sql|select", { db: "sqlite:kot.db", query, values });
    if (!reply.ok) throw new Error(`SQL failed: ${String(reply.error)}`);
    return reply.value as Record<string, unknown>[];
  }

  async screenshot(name: string): Promise<string> {
    const path = join(ensureDir(artifactsDir), `${name}.png`);
    await this.page.screenshot({ path });
    return path;
  }

  /**
   * Ends the program cleanly (SIGTERM) and starts it again on the same data folders. Answers the
   * milliseconds from the signal to the program's end.
   */
  async restart(): Promise<number> {
    const endedInMs = await this.endProgram("SIGTERM");
    await this.start();
    return endedInMs;
  }

  /**
   * Closes the window as its close button would (the program must run on `display`), waits for
   * the program to end by itself and starts it again. Answers the milliseconds from the close
   * request to the end.
   */
  async restartAfterClosingWindow(display: Display): Promise<number> {
    await this.detach().catch(() => undefined);
    const proc = this.proc;
    if (!proc) throw new Error("pelmora is not running");
    if (!(await display.closeWindow(WINDOW_TITLE))) {
      throw new Error(`no window titled ${WINDOW_TITLE} on ${display.env.DISPLAY}`);
    }
    // Counted from the moment the close request has been sent, not from the helper's start.
    const closedAt = performance.now();
    const ended = await Promise.race([
      proc.exited.then(() => true),
      sleep(STOP_GRACE_MS).then(() => false),
    ]);
    const endedInMs = performance.now() - closedAt;
    this.proc = undefined;
    if (!ended) {
      await proc.stop("SIGKILL");
      throw new Error(`pelmora did not end within ${STOP_GRACE_MS} ms of its window closing`);
    }
    await this.start();
    return endedInMs;
  }

  /** Ends the program at once (SIGKILL), as a power cut would; `restart()` brings it back. */
  async kill(): Promise<void> {
    await this.endProgram("SIGKILL");
  }

  stop(): Promise<void> {
    return this.unregister();
  }

  private async shutDown(): Promise<void> {
    try {
      await this.endProgram("SIGTERM");
    } finally {
      this.removeDataDir?.();
    }
  }

  /** The milliseconds from the signal to the end (0 when nothing ran). */
  private async endProgram(signal: NodeJS.Signals): Promise<number> {
    // Let go of the DevTools connection before the program goes away under it.
    await this.detach().catch(() => undefined);
    const proc = this.proc;
    this.proc = undefined;
    if (!proc) return 0;
    const signalledAt = performance.now();
    const endedOnSignal = await proc.stop(signal, STOP_GRACE_MS);
    const endedInMs = performance.now() - signalledAt;
    // A restart after an unclean end would test something else than it claims (local storage).
    if (!endedOnSignal) {
      throw new Error(
        `pelmora did not end within ${STOP_GRACE_MS} ms of ${signal}\n${proc.output()}`,
      );
    }
    return endedInMs;
  }

  private async start(): Promise<void> {
    const binary =
      this.options.program ?? builtProgram("pelmora", ["host/pelmora", "pelmora", "shell/pelmora"]);
    const port = await freePort();
    const env = programEnv(this.dataDir, this.options, port);
    const proc = startProcess(binary, [], { env, cwd: join(this.dataDir, "home") });
    this.proc = proc;

    this.endpoint = `http://127.0.0.1:${port}`;
    await waitUntil(
      "the program's DevTools endpoint",
      async () => {
        if (proc.hasExited()) throw new Error(`pelmora ended at start:\n${proc.output()}`);
        const reply = await fetch(`${this.endpoint}/json/version`, {
          signal: AbortSignal.timeout(1_000),
        });
        if (reply.ok && !listensOn(proc.pid, port)) {
          throw new Error(`port ${port} answers, but not from pelmora (pid ${proc.pid})`);
        }
        return reply.ok;
      },
      START_TIMEOUT_MS,
      100,
    );
    await this.attach();
    // The page loaded before we attached: reload so the init scripts run from its start.
    await this.page.reload({ waitUntil: "load", timeout: START_TIMEOUT_MS });
  }

  /** Lets the DevTools connection go; the program runs on. */
  private async detach(): Promise<void> {
    const browser = this.browser;
    this.browser = undefined;
    await browser?.close();
  }

  /** Connects Playwright to the running program's page, with the recorders and the polyfill. */
  private async attach(): Promise<void> {
    const browser = await chromium.connectOverCDP(this.endpoint, {
      noDefaults: true,
      timeout: START_TIMEOUT_MS,
    });
    this.browser = browser;
    const page = await waitUntil(
      "the program's page",
      () => browser.contexts().flatMap((context) => context.pages())[0],
      START_TIMEOUT_MS,
    );
    this.page = page;
    page.setDefaultTimeout(ACTION_TIMEOUT_MS);

    await page.exposeBinding("__pelmoraDialog", (_source, kind: string, text: string) => {
      (kind === "confirm" ? this.confirmTexts : this.alertTexts).push(text);
    });
    await page.addInitScript(CHECK_VISIBILITY_POLYFILL);
    await page.addInitScript(DIALOG_RECORDER);
    const cdp = await page.context().newCDPSession(page);
    cdp.on("Runtime.executionContextCreated", (event) => {
      cdp
        .send("Runtime.evaluate", {
          expression: CHECK_VISIBILITY_POLYFILL,
          contextId: event.context.id,
        })
        .catch(() => undefined);
    });
    await cdp.send("Runtime.enable");
  }
}

/**
 * The program's environment on the data folders below `dataDir`: headless, and reachable over
 * DevTools on `devToolsPort` when one is given.
 */
export function programEnv(
  dataDir: string,
  options: Pick<LaunchOptions, "keyring" | "printer" | "env">,
  devToolsPort?: number,
): NodeJS.ProcessEnv {
  const home = ensureDir(join(dataDir, "home"));
  const runtime = ensureDir(join(dataDir, "run"), 0o700);
  const env: NodeJS.ProcessEnv = {
    ...baseEnv(),
    HOME: home,
    XDG_DATA_HOME: ensureDir(join(dataDir, "data")),
    XDG_CONFIG_HOME: ensureDir(join(dataDir, "config")),
    XDG_CACHE_HOME: ensureDir(join(dataDir, "cache")),
    XDG_RUNTIME_DIR: runtime,
    QT_QPA_PLATFORM: "offscreen",
    QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu",
    QTWEBENGINE_DISABLE_SANDBOX: "1",
    ...(devToolsPort === undefined
      ? {}
      : { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${devToolsPort}` }),
    // Unless a keyring or printer is given, nothing reaches the machine's own bus or printers.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(runtime, "no-bus")}`,
    CUPS_SERVER: join(runtime, "no-cups.sock"),
    ...options.keyring?.env,
    ...options.printer?.env,
  };
  for (const [name, value] of Object.entries(options.env ?? {})) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  return env;
}

export function launchTill(options: LaunchOptions = {}): Promise<Till> {
  return Till.launch(options);
}
