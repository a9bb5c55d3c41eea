// The durable copy of the cashier's settings in kot.db.
import { getDB } from "./connection";

export async function getSettings(): Promise<Map<string, string>> {
  const kept = new Map<string, string>();
  const db = await getDB();
  if (!db) return kept;
  const rows = await db.select<{ key: string; value: string }>("SELECT key, value FROM settings");
  for (const row of rows) kept.set(row.key, row.value);
  return kept;
}

export async function saveSetting(key: string, value: string): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute(
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}

export async function removeSetting(key: string): Promise<void> {
  const db = await getDB();
  if (!db) return;
  await db.execute("DELETE FROM settings WHERE key = ?", [key]);
}
