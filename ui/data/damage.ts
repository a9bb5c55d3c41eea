// Whether kot.db is known to be damaged in this page load, and the error that names it. Kept apart
// from the connection so that a screen can show it without reaching SQL.
import { invoke } from "../bridge";

const DB_FILE = "kot.db";
// The shell's base folder that the SQL bridge keeps its files in.
const APP_DATA = 14;

// SQLite's words for a file that holds no database, or a broken one.
export const DAMAGE = /file is not a database|database disk image is malformed/;

/** kot.db cannot be read: every call that needs it fails with this, and the file is left as it is. */
export class DamagedDatabaseError extends Error {
  constructor(
    readonly path: string,
    readonly cause: unknown,
  ) {
    super(
      `The local database ${path} is damaged (${DAMAGE.exec(String(cause))?.[0] ?? String(cause)}). ` +
        "It is left as it is; orders cannot be kept on this till until it is repaired or replaced.",
    );
    this.name = "DamagedDatabaseError";
  }
}

let damage: DamagedDatabaseError | null = null;
const damageListeners = new Set<() => void>();

/** Why kot.db cannot be used in this page load, or null while nothing says so. */
export function databaseDamage(): DamagedDatabaseError | null {
  return damage;
}

export function onDatabaseDamage(listener: () => void): () => void {
  damageListeners.add(listener);
  return () => damageListeners.delete(listener);
}

/** kot.db's full path, to tell a person which file is meant; its name alone when unknown. */
export async function databasePath(): Promise<string> {
  try {
    return await invoke<string>("plugin:path|resolve_directory", {
      directory: APP_DATA,
      path: DB_FILE,
    });
  } catch {
    return DB_FILE;
  }
}

/** Records the damage, once, with the file's full path. */
export async function damaged(cause: unknown): Promise<DamagedDatabaseError> {
  if (damage) return damage;
  const path = await databasePath();
  damage = new DamagedDatabaseError(path, cause);
  for (const listener of damageListeners) listener();
  return damage;
}

export function forgetDamageForTests(): void {
  damage = null;
}
