import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "./data/connection";
import { createSqlTestBinding, type SqlTestBinding } from "./data/sqlTestBinding";
import { installTestShell } from "./data/testShell";
import { restoreSettings, SettingsStore } from "./settings";

let binding: SqlTestBinding;
let uninstall: () => void;

const kept = () =>
  Object.fromEntries(
    (binding.database().exec("SELECT key, value FROM settings ORDER BY key")[0]?.values ?? []) as [
      string,
      string,
    ][],
  );

/** A start of the program on the given kot.db file (a new one when none). */
async function start(file?: Uint8Array) {
  uninstall?.();
  resetConnectionForTests();
  binding = await createSqlTestBinding(file);
  uninstall = installTestShell(binding.handlers);
}

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  localStorage.clear();
  await start();
});

afterEach(() => {
  uninstall();
  resetConnectionForTests();
  vi.restoreAllMocks();
});

describe("settings kept in kot.db as well", () => {
  it("writes every change through in order, removals included", async () => {
    SettingsStore.set("api_base", "http://a");
    SettingsStore.set("theme", "light");
    SettingsStore.set("printer_name", "  XP-80 ");
    SettingsStore.set("api_base", "http://b");
    SettingsStore.set("user", '{"name":"Ravi"}');
    SettingsStore.remove("user");
    await SettingsStore.written();
    expect(kept()).toEqual({ api_base: "http://b", printer_name: "  XP-80 ", theme: "light" });
  });

  it.each([
    {
      case: "local storage lost every write (a power cut)",
      local: {},
      durable: { api_base: "http://b", user: '{"name":"Ravi"}', theme: "light", printer_name: "" },
      after: { api_base: "http://b", user: '{"name":"Ravi"}', theme: "light", printer_name: "" },
    },
    {
      case: "local storage still holds older values",
      local: { api_base: "http://a", printer_name: "Old" },
      durable: { api_base: "http://b", printer_name: "New" },
      after: { api_base: "http://b", printer_name: "New" },
    },
    {
      case: "values kept before kot.db had settings",
      local: { theme: "light", api_base: "http://a" },
      durable: { theme: "dark" },
      after: { theme: "dark", api_base: "http://a" },
    },
  ])("restores at start: $case", async ({ local, durable, after }) => {
    for (const [key, value] of Object.entries(durable)) {
      SettingsStore.set(key as "theme", value);
    }
    await SettingsStore.written();
    const file = binding.exportFile();
    localStorage.clear();
    for (const [key, value] of Object.entries(local)) localStorage.setItem(key, value);

    await start(file);
    await restoreSettings();
    expect({ ...localStorage }).toEqual(after);
    expect(kept()).toEqual(after);
  });

  it("a failing kot.db leaves local storage in charge and says so", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    binding.failNextLoads = 2;
    localStorage.setItem("theme", "light");
    await restoreSettings();
    SettingsStore.set("printer_name", "XP-80");
    await SettingsStore.written();
    expect({ ...localStorage }).toEqual({ theme: "light", printer_name: "XP-80" });
    expect(errors).toHaveBeenCalledWith(
      "[Settings] Could not read the settings kept in kot.db:",
      "unable to open database file",
    );
    expect(errors).toHaveBeenCalledWith(
      "[Settings] Could not keep printer_name in kot.db:",
      "unable to open database file",
    );
  });
});
