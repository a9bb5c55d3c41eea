// Test SQL bridge over sql.js: the bridge's binding rules (every number as a float) and row mapping.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Database, SqlJsStatic } from "sql.js";
import type { CommandHandler } from "./testShell";

const require = createRequire(import.meta.url);

let sqlJs: Promise<SqlJsStatic> | null = null;

// The debug build keeps its method names, so numbers can be bound as doubles the way the bridge binds them.
function loadSqlJs(): Promise<SqlJsStatic> {
  sqlJs ??= (async () => {
    const init = require("sql.js/dist/sql-wasm-debug.js") as (cfg: object) => Promise<SqlJsStatic>;
    const wasmBinary = readFileSync(require.resolve("sql.js/dist/sql-wasm-debug.wasm"));
    const SQL = await init({ wasmBinary, print: () => {}, printErr: () => {} });
    const probe = new SQL.Database();
    const proto = Object.getPrototypeOf(probe.prepare("SELECT 1")) as {
      bindNumber: (
        this: { pos: number; stmt: number; db: { handleError(rc: number): void } },
        n: number,
        p?: number,
      ) => boolean;
    };
    const bindDouble = (
      SQL as unknown as { _sqlite3_bind_double(s: number, p: number, n: number): number }
    )._sqlite3_bind_double;
    proto.bindNumber = function (num, pos) {
      if (pos == null) {
        pos = this.pos;
        this.pos += 1;
      }
      this.db.handleError(bindDouble(this.stmt, pos, num));
      return true;
    };
    probe.close();
    return SQL;
  })();
  return sqlJs;
}

type Value = string | number | null;

function errorText(err: unknown): string {
  const message = String((err as Error)?.message ?? err);
  const code = /constraint/i.test(message) ? 19 : /mismatch/i.test(message) ? 20 : 1;
  return `error returned from database: (code: ${code}) ${message}`;
}

export interface SqlTestBinding {
  handlers: Record<string, CommandHandler>;
  /** The database file's bytes, as a second start would find them. */
  exportFile(): Uint8Array;
  database(): Database;
  /** Counts every statement the page sent, for asserting on batching. */
  statements: string[];
  failNextLoads: number;
}

export async function createSqlTestBinding(fileBytes?: Uint8Array): Promise<SqlTestBinding> {
  const SQL = await loadSqlJs();
  const db = new SQL.Database(fileBytes);
  db.run("PRAGMA foreign_keys = ON");
  const binding: SqlTestBinding = {
    handlers: {},
    exportFile: () => db.export(),
    database: () => db,
    statements: [],
    failNextLoads: 0,
  };

  const run = (query: string, values: Value[]): [number, number] => {
    binding.statements.push(query);
    try {
      db.run(query, values);
    } catch (err) {
      throw errorText(err);
    }
    const id = db.exec("SELECT last_insert_rowid()")[0].values[0][0] as number;
    return [db.getRowsModified(), id];
  };
  const select = (query: string, values: Value[]): Record<string, unknown>[] => {
    binding.statements.push(query);
    let stmt;
    try {
      stmt = db.prepare(query);
      stmt.bind(values);
      const columns = stmt.getColumnNames();
      const rows: Record<string, unknown>[] = [];
      while (stmt.step()) {
        const values = stmt.get();
        const row: Record<string, unknown> = {};
        columns.forEach((c, i) => (row[c] = values[i]));
        rows.push(row);
      }
      return rows;
    } catch (err) {
      throw errorText(err);
    } finally {
      stmt?.free();
    }
  };
  const checkKey = (key: unknown): void => {
    if (key !== "sqlite:kot.db") throw `database ${String(key)} not loaded`;
  };
  type Args = { db: string; query: string; values: Value[] };

  binding.handlers = {
    "plugin:sql|load": (p) => {
      if (binding.failNextLoads > 0) {
        binding.failNextLoads -= 1;
        throw "unable to open database file";
      }
      return (p as { db: string }).db;
    },
    "plugin:sql|execute": (p) => {
      const a = p as Args;
      checkKey(a.db);
      return run(a.query, a.values ?? []);
    },
    "plugin:sql|select": (p) => {
      const a = p as Args;
      checkKey(a.db);
      return select(a.query, a.values ?? []);
    },
    "plugin:sql|batch": (p) => {
      type Entry = { query: string; values?: Value[]; columns?: Value[][] };
      const a = p as { db: string; statements: Entry[] };
      checkKey(a.db);
      db.run("BEGIN");
      try {
        const results = a.statements.flatMap(({ query, values, columns }) =>
          columns
            ? columns[0].map((_, row) =>
                run(
                  query,
                  columns.map((column) => column[row]),
                ),
              )
            : [run(query, values ?? [])],
        );
        db.run("COMMIT");
        return results;
      } catch (err) {
        // As the host does: after some failures (a full disk) SQLite has rolled back already.
        try {
          db.run("ROLLBACK");
        } catch {
          /* no transaction left to end */
        }
        throw err;
      }
    },
    "plugin:sql|close": () => null,
  };
  return binding;
}
