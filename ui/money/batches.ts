// Confirming a cart as one order batch: local outbox first, then the server, then the KOT.
import { buildLocalKotText } from "../bills/printedTexts";
import { chosenPrinter, printThermal } from "../bills/print";
import { localDb } from "../data/localDb";
import { whyNotSaved } from "../data/saveFailure";
import { apiClient } from "../server/apiClient";
import { markLeaving, settleFailedPost } from "./doubts";
import { clearInFlight, markInFlight } from "./inFlight";
import { underTableLock } from "./tableLock";
import { noteUnprintedKot } from "./unprintedKots";
import type {
  BillingMode,
  CartLine,
  KotTextLine,
  NewLocalOrderLine,
  OrderBatchItem,
  OrderBatchRequest,
  OrderBatchResponse,
  OrderType,
  ServerOrderRef,
} from "../types";

export const NO_NETWORK_TEXT =
  "Takeaway and delivery need an internet connection to place the order.";

export interface BatchInput {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
  cart: CartLine[];
  /** The batch's `local_id`; a takeaway or delivery screen keeps one for all its tries. */
  localId: string;
}

/**
 * What became of one confirmation (`in-doubt`: a takeaway or delivery post that got no answer
 * from a server that cannot remove repeats; withdrawn like `failed`, but it may have been placed):
 * - `skipped`: empty cart; `no-network`: takeaway/delivery without a connection; nothing saved;
 * - `not-saved`: the outbox write failed (`reason` says why, for the cashier); nothing posted or
 *   printed, the cart stays;
 * - `accepted`: the server took the batch (`serverOrderId`); `queued`: a table batch saved and
 *   printed, the outbox keeps it for the next synchronisation;
 * - `failed`: a takeaway or delivery batch the server did not confirm; it is withdrawn from the
 *   outbox and no KOT is printed, so it never reaches the kitchen or the server unless the cashier
 *   tries again, which sends the same `local_id`.
 */
export type BatchOutcome =
  | { kind: "skipped" | "no-network" | "failed" | "in-doubt" }
  | { kind: "not-saved"; reason: string }
  | { kind: "accepted"; serverOrderId: number }
  | { kind: "queued" };

export function orderTypeFor(mode: BillingMode): OrderType {
  return mode === "table" ? "dine_in" : mode;
}

/** "offline-" and the time in milliseconds; every batch gets one, online or not. */
export function newLocalId(now: number = Date.now()): string {
  return `offline-${now}`;
}

export function outboxLines(cart: CartLine[]): NewLocalOrderLine[] {
  return cart.map((line) => {
    const saved: NewLocalOrderLine = {
      item_id: line.id,
      quantity: line.quantity,
      price: line.price,
    };
    if (line.variant_id !== undefined) saved.variant_id = line.variant_id;
    if (line.note !== undefined) saved.note = line.note;
    return saved;
  });
}

/** The batch's total: its lines' prices times quantities, unrounded. */
function batchTotal(lines: NewLocalOrderLine[]): number {
  return lines.reduce((sum, line) => sum + line.price * line.quantity, 0);
}

/** What a try of the cart sends; two carts with the same key are the same batch. */
export function batchKey(cart: CartLine[]): string {
  return JSON.stringify(outboxLines(cart));
}

/** A batch as the outbox keeps it: what its post is built from. */
export interface BatchHead {
  local_id: string;
  table_id?: number | null;
  order_type?: OrderType | string | null;
}

/**
 * The one body of POST /billing/orders, for the live post, the outbox push and the withdrawal
 * alike: a table batch names its table, takeaway and delivery name none; a variant and a note go
 * only when the line has one (an erased note is sent as the empty text it is).
 */
export function orderBatchRequest(
  batch: BatchHead,
  lines: readonly NewLocalOrderLine[],
  installationId: string | null,
): OrderBatchRequest {
  const orderType = batch.order_type || "dine_in";
  const items = lines.map((line) => {
    const item: OrderBatchItem = { item_id: line.item_id, quantity: line.quantity };
    if (line.variant_id) item.variant_id = line.variant_id;
    if (line.note !== undefined && line.note !== null) item.special_instructions = line.note;
    return item;
  });
  const body: OrderBatchRequest = { order_type: orderType, items, local_id: batch.local_id };
  if (installationId) body.installation_id = installationId;
  if (orderType === "dine_in") body.table_id = batch.table_id ?? null;
  return body;
}

export function kotLines(cart: CartLine[]): KotTextLine[] {
  return cart.map((line) => ({
    name: line.name,
    qty: line.quantity,
    price: line.price,
    note: line.note,
  }));
}

/** The last print of a batch: when it fails the kitchen has no ticket, and the cashier is told. */
async function printLocalKot(input: BatchInput): Promise<void> {
  const printer = chosenPrinter();
  try {
    await printThermal(
      buildLocalKotText(input.tableName, orderTypeFor(input.mode), kotLines(input.cart)),
    );
  } catch (err) {
    console.error("Local KOT print failed:", err);
    noteUnprintedKot(input, printer, err);
  }
}

/** Prints the server's KOT; false when it could not be fetched or printed. */
async function printServerKot(kotId: number): Promise<boolean> {
  try {
    const reply = await apiClient.get(`/billing/kots/${kotId}/print`);
    await printThermal(reply.data as string);
    return true;
  } catch (err) {
    console.error("Server KOT print failed:", err);
    return false;
  }
}

async function postBatch(body: OrderBatchRequest): Promise<ServerOrderRef> {
  const reply = await apiClient.post<OrderBatchResponse>("/billing/orders", body);
  const order = reply.data?.order;
  if (!order || order.id === undefined || order.id === null) {
    throw new Error("The server's reply holds no order");
  }
  return order;
}

/**
 * The cashier is told the batch failed, so the push must never send it later, and whatever the
 * server made of a post (null: none was sent) is withdrawn there once the screen lets go of it.
 * Still under the
 * in-flight mark, so no push can take it meanwhile.
 */
async function withdraw(localId: string, request: OrderBatchRequest | null): Promise<void> {
  try {
    await localDb.withdrawOrder(localId, request);
  } catch (err) {
    console.error("Could not withdraw order " + localId + ":", err);
  }
}

/** The server has the batch now; a failed marking leaves it to the push, which finds it. */
async function markPlaced(
  localId: string,
  serverId: number,
  awaitsPayment: boolean,
): Promise<void> {
  try {
    await (awaitsPayment
      ? localDb.markAwaitingPayment(localId, serverId)
      : localDb.markSynced(localId, serverId));
  } catch (err) {
    console.error("Could not mark order as synced:", err);
  }
}

export async function submitBatch(input: BatchInput): Promise<BatchOutcome> {
  if (input.cart.length === 0) return { kind: "skipped" };
  if (input.mode !== "table" && !navigator.onLine) return { kind: "no-network" };

  const { localId } = input;
  const lines = outboxLines(input.cart);
  const head: BatchHead = {
    local_id: localId,
    table_id: input.mode === "table" ? (input.tableId ?? null) : null,
    order_type: orderTypeFor(input.mode),
  };
  // Registered before the save, so a synchronisation running meanwhile never posts it as well.
  markInFlight(localId);
  try {
    try {
      await localDb.saveOrder({ ...head, total_amount: batchTotal(lines) }, lines);
    } catch (err) {
      console.error("Could not save order " + localId + ":", err);
      return { kind: "not-saved", reason: await whyNotSaved(err) };
    }

    let order: ServerOrderRef;
    let request: OrderBatchRequest | null = null;
    try {
      const sent = orderBatchRequest(head, lines, await localDb.getInstallationId());
      request = sent;
      // Marked in the same step, so no bill of the table reads the batch in neither place.
      order = await underTableLock(head.table_id, async () => {
        await markLeaving(localId, head.table_id);
        const made = await postBatch(sent);
        await markPlaced(localId, made.id, input.mode !== "table");
        return made;
      });
    } catch (err) {
      console.error("Order submission error:", err);
      // No answer from a server that cannot remove a repeat: the order may exist, and the same
      // post again could make a second one.
      const inDoubt = await settleFailedPost(localId, head.table_id, err);
      if (input.mode !== "table") {
        await withdraw(localId, request);
        return { kind: inDoubt ? "in-doubt" : "failed" };
      }
      await printLocalKot(input);
      return { kind: "queued" };
    }

    // An earlier try of this screen was withdrawn; this one stands.
    if (input.mode !== "table") {
      try {
        await localDb.forgetWithdrawnOrder(localId);
      } catch (err) {
        console.error("Could not forget the withdrawn try of order " + localId + ":", err);
      }
    }
    const kotId = order.kot_id;
    const serverKotPrinted =
      kotId !== undefined && kotId !== null ? await printServerKot(kotId) : false;
    if (!serverKotPrinted) await printLocalKot(input);
    return { kind: "accepted", serverOrderId: order.id };
  } finally {
    clearInFlight(localId);
  }
}
