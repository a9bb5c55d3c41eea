// One test file's page against the real demo server: the test shell over sql.js, loopback HTTP
// and a scratch thumbnails folder, signed in afresh with an empty outbox before every test.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, beforeEach, vi } from "vitest";
import { resetConnectionForTests } from "../data/connection";
import { localDb } from "../data/localDb";
import { createSqlTestBinding, type SqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell, type CommandHandler } from "../data/testShell";
import { SettingsStore } from "../settings";
import { DEMO_EMAIL, DEMO_PASSWORD, startDemoServer, type DemoServer } from "./demoServerForTests";
import { createFsTestBinding } from "./fsTestBinding";
import { createHttpTestBinding } from "./httpTestBinding";

export interface DemoShell {
  server: DemoServer;
  appData: string;
  /** Every text handed to the printer, in order. */
  printed: string[];
  /** The till's database, and every other command's handler (for a test that plays another till). */
  sql: SqlTestBinding;
  handlers: Record<string, CommandHandler>;
  postsTo(route: string): Promise<{ body: string }[]>;
}

/**
 * Registers the hooks; the page's modules that pick their transport when loaded (the API
 * client and what imports it) must be imported dynamically in the test file's own `beforeAll`.
 */
export function useDemoShell(options: { plainApi?: boolean } = {}): DemoShell {
  const shell = { printed: [] as string[] } as DemoShell;
  shell.postsTo = async (route) =>
    (await shell.server.requests()).filter((r) => r.method === "POST" && r.path === route);

  beforeAll(async () => {
    shell.server = await startDemoServer(options);
    shell.appData = mkdtempSync(path.join(tmpdir(), "pelmora-appdata-"));
    shell.sql = await createSqlTestBinding();
    shell.handlers = {
      ...createHttpTestBinding().handlers,
      ...createFsTestBinding(shell.appData),
      "plugin:secret|get_token": () => null,
      "plugin:secret|set_token": () => null,
      "plugin:secret|delete_token": () => null,
      print_thermal: (p) => {
        shell.printed.push((p as { text: string }).text);
        return null;
      },
    };
    installTestShell({ ...shell.handlers, ...shell.sql.handlers });
    vi.spyOn(console, "log").mockImplementation(() => {});
  });

  afterAll(async () => {
    // A synchronisation leaves its picture downloads running: they end while the server and the
    // console's stand-in are still there.
    const { cacheItemImages } = await import("./thumbnailCache");
    await cacheItemImages([]);
    shell.server?.stop();
    rmSync(shell.appData, { recursive: true, force: true });
    resetConnectionForTests();
    vi.restoreAllMocks();
  });

  beforeEach(async () => {
    const { apiClient } = await import("./apiClient");
    const { storeToken } = await import("./tokenStore");
    await shell.server.reset();
    SettingsStore.set("api_base", shell.server.base);
    const login = await apiClient.post<{ token: string }>("/billing/login", {
      email: DEMO_EMAIL,
      password: DEMO_PASSWORD,
    });
    await storeToken(login.data.token);
    const db = (await localDb.getDB())!;
    await db.batch([
      { query: "DELETE FROM order_items", values: [] },
      { query: "DELETE FROM orders", values: [] },
      { query: "DELETE FROM pending_payments", values: [] },
      { query: "DELETE FROM table_bill_snapshots", values: [] },
      { query: "DELETE FROM withdrawn_orders", values: [] },
    ]);
    await shell.server.control("DELETE", "/__test/requests");
    shell.printed.length = 0;
    vi.spyOn(console, "warn")
      .mockImplementation(() => {})
      .mockClear();
    vi.spyOn(console, "error")
      .mockImplementation(() => {})
      .mockClear();
  });

  return shell;
}
