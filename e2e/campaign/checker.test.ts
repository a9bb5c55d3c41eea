// The campaign's checker on small ledgers and server states, one fault each.
import { describe, expect, it } from "vitest";

import { check, type Counts } from "./checker.js";
import type { BatchAttempt, Ledger, LocalState, PaymentAttempt, ServerState } from "./ledger.js";

const dosa = { item_id: 6, quantity: 1 };
const chai = { item_id: 12, quantity: 1 };

function batch(id: string, told: BatchAttempt["told"], extra: Partial<BatchAttempt> = {}) {
  return {
    round: 1,
    orderType: "dine_in",
    tableNumber: "T-01",
    localIds: [id],
    items: [dosa],
    told,
    note: "",
    ...extra,
  } satisfies BatchAttempt;
}

function payment(amount: number, batches: string[], extra: Partial<PaymentAttempt> = {}) {
  return {
    round: 2,
    target: "table",
    tableId: 1,
    tableNumber: "T-01",
    amount,
    offline: false,
    shownSubtotal: 120 * batches.length,
    shownDue: 126 * batches.length,
    batchesAtOpen: batches,
    batchTotals: Object.fromEntries(batches.map((id) => [id, 120])),
    presses: 1,
    told: "ok",
    messages: [],
    ...extra,
  } satisfies PaymentAttempt;
}

/** A's dosa and B's dosa on table 1, paid together by payment 1 (₹253 typed for ₹252). */
function goodDay(): { ledger: Ledger; server: ServerState; local: LocalState } {
  return {
    ledger: { batches: [batch("A", "ok"), batch("B", "ok")], payments: [payment(253, ["A", "B"])] },
    server: {
      orders: [
        { id: 1, local_id: "A", order_type: "dine_in", payment_id: 1, status: "paid" },
        { id: 2, local_id: "B", order_type: "dine_in", payment_id: 1, status: "paid" },
      ],
      order_items: [
        { order_id: 1, item_id: 6, quantity: 1 },
        { order_id: 2, item_id: 6, quantity: 1 },
      ],
      payments: [{ id: 1, table_id: 1, amount_paid: 253, amount_due: 252 }],
    },
    local: {
      orders: [
        { local_id: "A", synced: 1 },
        { local_id: "B", synced: 1 },
      ],
      order_items: [],
      pending_payments: [],
    },
  };
}

const zero: Counts = { lost: 0, doubled: 0, misapplied: 0, stuck: 0, toldFailedButSent: 0 };

describe("campaign checker", () => {
  it("finds nothing when every batch and payment is on the server once, as told", () => {
    const { ledger, server, local } = goodDay();
    expect(check(ledger, server, local)).toEqual({ counts: zero, findings: [] });
  });

  it.each<[string, (day: ReturnType<typeof goodDay>) => void, Partial<Counts>]>([
    [
      "a batch told ok, marked sent, missing on the server",
      ({ server }) => {
        server.orders[1].payment_id = null;
        server.orders.pop();
      },
      // The payment then settled less than its bill held.
      { lost: 1, misapplied: 1 },
    ],
    [
      "a batch told ok still in the outbox",
      ({ server, local }) => {
        server.orders.pop();
        local.orders[1].synced = 0;
      },
      { stuck: 1, misapplied: 1 },
    ],
    [
      "a takeaway told failed that reached the server",
      ({ ledger, server }) => {
        ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        server.orders.push({ id: 3, local_id: "C", order_type: "takeaway", status: "open" });
      },
      { toldFailedButSent: 1 },
    ],
    [
      "a takeaway told failed that was withdrawn from the server",
      ({ ledger, server }) => {
        ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        server.orders.push({ id: 3, local_id: "C", order_type: "takeaway", status: "cancelled" });
      },
      {},
    ],
    [
      "a server order that no confirmation made",
      ({ server }) => {
        server.orders.push({ id: 3, local_id: "offline-9", order_type: "takeaway" });
      },
      { doubled: 1 },
    ],
    [
      "a batch whose lines differ on the server",
      ({ server }) => {
        server.order_items[1] = { order_id: 2, ...chai };
      },
      { misapplied: 1 },
    ],
    [
      "a payment applied twice",
      ({ server }) => {
        server.payments.push({ id: 2, table_id: 1, amount_paid: 253, amount_due: 252 });
      },
      { doubled: 1 },
    ],
    [
      "a payment settled at another amount due than shown",
      ({ server }) => {
        server.payments[0].amount_due = 126;
      },
      { misapplied: 1 },
    ],
    [
      "a queued payment marked sent but never applied",
      ({ ledger, server, local }) => {
        ledger.payments[0].offline = true;
        server.payments = [];
        for (const order of server.orders) order.payment_id = null;
        local.pending_payments.push({ id: 1, amount_paid: 253, synced: 1 });
      },
      { lost: 1 },
    ],
    [
      "a queued payment still waiting",
      ({ ledger, server, local }) => {
        ledger.payments[0].offline = true;
        server.payments = [];
        for (const order of server.orders) order.payment_id = null;
        local.pending_payments.push({ id: 1, amount_paid: 253, synced: 0 });
      },
      { stuck: 1 },
    ],
    [
      "a payment told failed that the server applied",
      ({ ledger }) => {
        ledger.payments[0].told = "failed";
        ledger.payments[0].messages = ["Payment processing failed"];
      },
      { toldFailedButSent: 1 },
    ],
    [
      "a bill that counted one batch twice",
      ({ ledger }) => {
        ledger.payments[0].shownSubtotal = 360;
      },
      { misapplied: 1 },
    ],
  ])("counts %s", (_name, spoil, expected) => {
    const day = goodDay();
    spoil(day);
    const verdict = check(day.ledger, day.server, day.local);
    expect(verdict.counts).toEqual({ ...zero, ...expected });
    expect(verdict.findings).toHaveLength(
      Object.values(expected).reduce((sum, n) => sum + (n ?? 0), 0),
    );
  });

  it("holds a later payment of the table to the batches confirmed after the earlier one", () => {
    const { ledger, server, local } = goodDay();
    ledger.batches.push(batch("C", "ok", { items: [chai] }));
    ledger.payments.push(
      payment(33, ["A", "B", "C"], { shownSubtotal: 30, shownDue: 32, batchTotals: { C: 30 } }),
    );
    // The earlier payment's replay took the new guests' chai too; the later one found nothing.
    server.orders.push({ id: 3, local_id: "C", order_type: "dine_in", payment_id: 1 });
    server.order_items.push({ order_id: 3, ...chai });
    ledger.payments[1].told = "failed";
    const verdict = check(ledger, server, local);
    expect(verdict.counts).toEqual({ ...zero, misapplied: 1 });
    expect(verdict.findings[0]).toMatch(/settled \[A, B, C\], the bill held \[A, B\]/);
  });
});
