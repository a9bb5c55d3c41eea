// Thin binding of the shell's SQL bridge: load a database key, run statements on it.
import { invoke } from "../bridge";

export type SqlValue = string | number | null | undefined;
export type SqlRow = Record<string, unknown>;

export interface SqlStatement {
  query: string;
  values: SqlValue[];
}

/**
 * One query run once per row: the i-th run binds the i-th value of every column. It stands for
 * that many statements, results included, and crosses to the host as a few lists rather than
 * as an object per row.
 */
export interface SqlColumns {
  query: string;
  columns: SqlValue[][];
}

export type SqlBatchEntry = SqlStatement | SqlColumns;

export interface SqlHandle {
  readonly path: string;
  execute(query: string, values?: SqlValue[]): Promise<[number, number]>;
  select<T = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
  /**
   * All statements in one transaction: every one takes effect, or none does. One result per
   * statement, a columns entry giving one per row.
   */
  batch(statements: SqlBatchEntry[]): Promise<[number, number][]>;
}

// Undefined is not JSON; the bridge binds null as SQL NULL.
const bindable = (values: SqlValue[] = []): (string | number | null)[] =>
  values.map((v) => (v === undefined ? null : v));

export async function loadDatabase(key: string): Promise<SqlHandle> {
  const path = await invoke<string>("plugin:sql|load", { db: key });
  return {
    path,
    execute: (query, values) =>
      invoke("plugin:sql|execute", { db: path, query, values: bindable(values) }),
    select: (query, values) =>
      invoke("plugin:sql|select", { db: path, query, values: bindable(values) }),
    batch: (statements) =>
      invoke("plugin:sql|batch", {
        db: path,
        statements: statements.map((s) =>
          "columns" in s
            ? { query: s.query, columns: s.columns.map(bindable) }
            : { query: s.query, values: bindable(s.values) },
        ),
      }),
  };
}
