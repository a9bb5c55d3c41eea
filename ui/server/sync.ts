// Synchronisation with the billing server: menu and tables pull, bill snapshots, outbox push.
import type { DiningTable } from "../types";

export { markInFlight, clearInFlight, isInFlight } from "./inFlight";

export interface SyncHookValue {
  syncData(): Promise<void>;
  syncMenu(): Promise<void>;
  syncing: boolean;
  error: string | null;
  pushPendingOrders(): Promise<void>;
  tryProcessPendingPayments(): Promise<void>;
}

const notYet = (): never => {
  throw new Error("not implemented");
};

/** One full run; resolves with the pull's failure text, or null. Never rejects. */
export async function syncData(): Promise<string | null> {
  return notYet();
}

export async function pushPendingOrders(): Promise<void> {
  return notYet();
}

export async function tryProcessPendingPayments(): Promise<void> {
  return notYet();
}

export async function prefetchBillSnapshots(
  _tables: DiningTable[] | null | undefined,
): Promise<void> {
  return notYet();
}

export function useSync(): SyncHookValue {
  return notYet();
}
