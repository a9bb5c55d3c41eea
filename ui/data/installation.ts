// This installation's own id, made once by the schema and kept in kot.db for good.
import { getDB } from "./connection";
import type { SqlHandle } from "./sqlBridge";

// The id never changes while a database stays open, so it is read once per opening.
let known: { db: SqlHandle; id: string } | null = null;

/** The id, or null outside the desktop shell. */
export async function getInstallationId(): Promise<string | null> {
  const db = await getDB();
  if (!db) return null;
  if (known?.db !== db) {
    const rows = await db.select<{ id: string }>("SELECT id FROM installation");
    if (!rows[0]) return null;
    known = { db, id: rows[0].id };
  }
  return known.id;
}
