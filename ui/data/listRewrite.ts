// Replacing cached lists (menu, tables) with the server's: all or nothing, and in pieces, so the
// page goes on answering while a list of any size is written.
//
// A list small enough for one piece is written by one batch: its DELETE and its INSERTs. A larger
// one is first copied into `rewrite_staging`, piece by piece, each piece a batch of its own with
// the page's other calls between them; then one batch deletes the old rows and moves the staged
// ones into place. Until that last batch the cache is untouched; a failure anywhere leaves the
// old list whole and the call fails with the bridge's text, as a single batch would. The staged
// rows go in untyped columns, so the move gives each value the same column affinity and the same
// constraint checks and texts as inserting it directly.
import type { SqlBatchEntry, SqlHandle, SqlValue } from "./sqlBridge";

/** One cache table's new rows, as columns of values. */
export interface ListRows {
  /** A table and columns of our schema, never from outside input: they go into the SQL text. */
  table: string;
  columns: readonly string[];
  /** One list per column, all of one length. */
  values: SqlValue[][];
}

export const STAGING_COLUMNS = 8;
export const CREATE_REWRITE_STAGING = `CREATE TABLE IF NOT EXISTS rewrite_staging (
  rewrite INTEGER NOT NULL,
  ${Array.from({ length: STAGING_COLUMNS }, (_, i) => `c${i + 1}`).join(", ")}
)`;

/** Statements per batch: each one crosses to the host and back in a few milliseconds. */
export const PIECE_ROWS = 5000;

// Numbers the rewrites of this page load; staged rows left by an earlier load are cleared when
// the schema is opened.
let lastRewrite = 0;

const rowCount = (list: ListRows) => list.values[0]?.length ?? 0;
const placeholders = (n: number) => Array(n).fill("?").join(", ");
const stagedColumns = (n: number) => Array.from({ length: n }, (_, i) => `c${i + 1}`).join(", ");

function insertInto(list: ListRows): string {
  return `INSERT INTO ${list.table} (${list.columns.join(", ")}) VALUES (${placeholders(list.columns.length)})`;
}

/** Deletes every listed table and inserts its rows, in the order given, all or nothing. */
export async function replaceLists(db: SqlHandle, lists: ListRows[]): Promise<void> {
  const deletes = lists.map((list) => ({ query: `DELETE FROM ${list.table}`, values: [] }));
  const total = lists.reduce((n, list) => n + rowCount(list), 0);
  if (total + deletes.length <= PIECE_ROWS) {
    const inserts: SqlBatchEntry[] = lists
      .filter((list) => rowCount(list) > 0)
      .map((list) => ({ query: insertInto(list), columns: list.values }));
    await db.batch([...deletes, ...inserts]);
    return;
  }
  const rewrites = lists.map(() => ++lastRewrite);
  try {
    for (const [index, list] of lists.entries()) await stage(db, rewrites[index], list);
    await db.batch([
      ...deletes,
      ...lists.map((list, index) => ({
        query: `INSERT INTO ${list.table} (${list.columns.join(", ")}) SELECT ${stagedColumns(list.columns.length)} FROM rewrite_staging WHERE rewrite = ? ORDER BY rowid`,
        values: [rewrites[index]],
      })),
      unstage(rewrites),
    ]);
  } catch (err) {
    await db.batch([unstage(rewrites)]).catch(() => undefined);
    throw err;
  }
}

function unstage(rewrites: number[]) {
  return {
    query: `DELETE FROM rewrite_staging WHERE rewrite IN (${placeholders(rewrites.length)})`,
    values: rewrites,
  };
}

async function stage(db: SqlHandle, rewrite: number, list: ListRows): Promise<void> {
  const query = `INSERT INTO rewrite_staging (rewrite, ${stagedColumns(list.columns.length)}) VALUES (${placeholders(list.columns.length + 1)})`;
  const rows = rowCount(list);
  for (let from = 0; from < rows; from += PIECE_ROWS) {
    const to = Math.min(rows, from + PIECE_ROWS);
    const columns = list.values.map((column) => column.slice(from, to));
    await db.batch([{ query, columns: [Array(to - from).fill(rewrite), ...columns] }]);
  }
}
