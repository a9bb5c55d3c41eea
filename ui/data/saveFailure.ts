// Why kot.db refused to keep something, in words a cashier can act on or pass on.
import { DamagedDatabaseError, databasePath } from "./damage";

// SQLite's own texts for each kind of refusal, as the SQL bridge passes them on.
const READ_ONLY = /readonly database/i;
const FULL = /database or disk is full/i;
const CANNOT_OPEN = /unable to open database file/i;
const DISK_ERROR = /disk I\/O error/i;
const IN_USE = /database is locked|database table is locked/i;
// A file whose tables are not the ones this version writes: made by a newer version, or changed.
const OTHER_LAYOUT =
  /NOT NULL constraint failed|CHECK constraint failed|no such table|no such column|has no column named|columns but \d+ values/i;
const BRIDGE_PREFIX = /^error returned from database: \(code: \d+\) /;

/** One or two sentences saying why the save failed, naming the file. */
export async function whyNotSaved(err: unknown): Promise<string> {
  if (err instanceof DamagedDatabaseError) return err.message;
  const text = typeof err === "string" ? err : String((err as Error | null)?.message ?? err);
  const path = await databasePath();
  if (READ_ONLY.test(text)) return `The local database ${path} is read-only.`;
  if (FULL.test(text)) return `The disk that holds the local database ${path} is full.`;
  if (CANNOT_OPEN.test(text)) return `The local database ${path} cannot be opened for writing.`;
  if (DISK_ERROR.test(text))
    return `The disk reported an error writing the local database ${path}.`;
  if (IN_USE.test(text)) return `The local database ${path} is held by another program.`;
  if (OTHER_LAYOUT.test(text)) {
    return (
      `The local database ${path} was made by a newer version of Pelmora Till or changed by ` +
      `another program (${text.replace(BRIDGE_PREFIX, "")}), and this version cannot save orders in it.`
    );
  }
  return `The local database ${path} could not save it: ${text}`;
}
