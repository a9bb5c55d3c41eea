// The one shared opening of kot.db for the page: load once, create the schema, then hand it out.
import { isDesktopShell } from "../bridge";
import { createSchema } from "./schema";
import { loadDatabase, type SqlHandle } from "./sqlBridge";

const DB_KEY = "sqlite:kot.db";

let db: SqlHandle | null = null;
// Callers arriving while the first load and schema set-up run wait for them.
let opening: Promise<SqlHandle> | null = null;

export function currentHandle(): SqlHandle | null {
  return db;
}

export async function init(): Promise<void> {
  if (!db) return;
  console.log("[SQLite] Initializing tables...");
  try {
    await createSchema(db);
  } catch (err) {
    console.error("[SQLite] Error during table initialization:", err);
    throw err;
  }
  console.log("[SQLite] Tables initialized successfully");
}

async function open(): Promise<SqlHandle> {
  try {
    console.log("[SQLite] Loading database: " + DB_KEY);
    db = await loadDatabase(DB_KEY);
    console.log("[SQLite] Database loaded successfully");
    await init();
    return db;
  } catch (err) {
    console.error("[SQLite] Failed to get/init database:", err);
    throw err;
  }
}

export async function getDB(): Promise<SqlHandle | null> {
  if (!isDesktopShell()) return null;
  if (opening) return opening;
  if (db) return db;
  opening = open().finally(() => {
    opening = null;
  });
  return opening;
}

/** Test seam: forget the handle, as a page reload does. */
export function resetConnectionForTests(): void {
  db = null;
  opening = null;
}
