// The one shared opening of kot.db for the page: load once, create the schema, then hand it out.
import { isDesktopShell } from "../bridge";
import {
  DAMAGE,
  DamagedDatabaseError,
  damaged,
  databaseDamage,
  forgetDamageForTests,
} from "./damage";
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

/** A damaged page can surface at any statement, not only while opening. */
function watched(handle: SqlHandle): SqlHandle {
  const named = <T>(call: Promise<T>): Promise<T> =>
    call.catch(async (err: unknown) => {
      throw DAMAGE.test(String(err)) ? await damaged(err) : err;
    });
  return {
    path: handle.path,
    execute: (query, values) => named(handle.execute(query, values)),
    select: (query, values) => named(handle.select(query, values)),
    batch: (statements) => named(handle.batch(statements)),
  };
}

async function open(): Promise<SqlHandle> {
  try {
    console.log("[SQLite] Loading database: " + DB_KEY);
    db = watched(await loadDatabase(DB_KEY));
    console.log("[SQLite] Database loaded successfully");
    await init();
    return db;
  } catch (err) {
    console.error("[SQLite] Failed to get/init database:", err);
    if (err instanceof DamagedDatabaseError) throw err;
    throw DAMAGE.test(String(err)) ? await damaged(err) : err;
  }
}

export async function getDB(): Promise<SqlHandle | null> {
  if (!isDesktopShell()) return null;
  // A damaged file stays damaged: every later call is refused the same way, without a statement.
  const damage = databaseDamage();
  if (damage) throw damage;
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
  forgetDamageForTests();
}
