// The campaign's checker on small ledgers and server states, one fault each.
import { describe, expect, it } from "vitest";

import { batchKey, check, noCounts, passed, type CheckInput, type Counts } from "./checker.js";
import type { BatchAttempt, PaymentAttempt } from "./ledger.js";

const dosa = { item_id: 6, quantity: 1 };
const key = (id: string) => batchKey("till-a", id);
const chai = { item_id: 12, quantity: 1 };

function batch(id: string, told: BatchAttempt["told"], extra: Partial<BatchAttempt> = {}) {
  return {
    round: 1,
    till: 0,
    orderType: "dine_in",
    tableNumber: "T-01",
    localIds: [key(id)],
    items: [dosa],
    told,
    note: "",
    ...extra,
  } satisfies BatchAttempt;
}

function payment(amount: number, batches: string[], extra: Partial<PaymentAttempt> = {}) {
  return {
    round: 2,
    till: 0,
    target: "table",
    tableId: 1,
    tableNumber: "T-01",
    amount,
    offline: false,
    shownSubtotal: 120 * batches.length,
    shownDue: 126 * batches.length,
    seenAtOpen: Object.fromEntries(batches.map((id) => [key(id), 120])),
    presses: 1,
    told: "ok",
    messages: [],
    ...extra,
  } satisfies PaymentAttempt;
}

/** A's dosa and B's dosa on table 1, paid together by payment 1 (₹253 typed for ₹252). */
function goodDay(): CheckInput & { local: CheckInput["locals"][number] } {
  const local = {
    installation: "till-a",
    orders: [
      { local_id: "A", synced: 1 },
      { local_id: "B", synced: 1 },
    ],
    order_items: [],
    pending_payments: [],
  };
  return {
    ledger: {
      batches: [batch("A", "ok"), batch("B", "ok")],
      payments: [payment(253, ["A", "B"])],
      inDoubtBatches: [],
      inDoubtPayments: [],
      notices: [[]],
    },
    server: {
      tables: [{ id: 1, table_number: "T-01" }],
      orders: [
        {
          id: 1,
          local_id: "A",
          installation_id: "till-a",
          table_id: 1,
          order_type: "dine_in",
          payment_id: 1,
          status: "paid",
        },
        {
          id: 2,
          local_id: "B",
          installation_id: "till-a",
          table_id: 1,
          order_type: "dine_in",
          payment_id: 1,
          status: "paid",
        },
      ],
      order_items: [
        { order_id: 1, item_id: 6, quantity: 1, price: 120 },
        { order_id: 2, item_id: 6, quantity: 1, price: 120 },
      ],
      payments: [{ id: 1, table_id: 1, amount_paid: 253, amount_due: 252 }],
    },
    local,
    locals: [local],
    audit: [{ tableId: 1, tableNumber: "T-01", shown: [0] }],
    plainApi: false,
  };
}

const zero = noCounts();

/** The server's order of batch C, a takeaway the cashier was told failed. */
const takeawayC = (status: string) => ({
  id: 3,
  local_id: "C",
  installation_id: "till-a",
  order_type: "takeaway",
  status,
});

const refusedNotice = "Payment refused — T-01: ₹253 was taken, the server said: T-01 is paid.";

describe("campaign checker", () => {
  it("finds nothing when every batch and payment is on the server once, as told", () => {
    expect(check(goodDay())).toEqual({ counts: zero, findings: [] });
  });

  it.each<[string, (day: ReturnType<typeof goodDay>) => void, Partial<Counts>]>([
    [
      "a batch told ok, marked sent, missing on the server",
      ({ server }) => {
        server.orders[1].payment_id = null;
        server.orders.pop();
      },
      { lost: 1 },
    ],
    [
      "a batch told ok still in the outbox, once",
      ({ server, local }) => {
        server.orders.pop();
        local.orders[1].synced = 0;
      },
      { lost: 1 },
    ],
    [
      "a batch the cashier never heard of, still in the outbox",
      ({ local }) => {
        local.orders.push({ local_id: "C", synced: 0 });
      },
      { openUnreachable: 1 },
    ],
    [
      "a takeaway told failed that reached the server, open with its lines",
      ({ ledger, server }) => {
        ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        server.orders.push(takeawayC("open"));
        server.order_items.push({ order_id: 3, ...dosa, price: 120 });
      },
      { toldFailedButCooked: 1, openUnreachable: 1 },
    ],
    [
      "a takeaway in doubt on a plain server, open there, told it may have been placed, apart",
      (day) => {
        day.plainApi = true;
        day.ledger.batches.push(batch("C", "unknown", { orderType: "takeaway", inDoubt: true }));
        day.ledger.inDoubtBatches.push(key("C"));
        day.server.orders.push(takeawayC("open"));
        day.server.order_items.push({ order_id: 3, ...dosa, price: 120 });
      },
      { openInDoubt: 1 },
    ],
    [
      "a takeaway whose post the till gave up on, told it failed",
      (day) => {
        day.plainApi = true;
        day.ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        day.ledger.inDoubtBatches.push(key("C"));
        day.server.orders.push(takeawayC("open"));
        day.server.order_items.push({ order_id: 3, ...dosa, price: 120 });
      },
      { toldFailedButCooked: 1, openUnreachable: 1 },
    ],
    [
      "a takeaway told failed that was withdrawn from the server",
      ({ ledger, server }) => {
        ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        server.orders.push(takeawayC("cancelled"));
      },
      {},
    ],
    [
      "a takeaway told failed, emptied on a server that keeps empty orders open",
      ({ ledger, server }) => {
        ledger.batches.push(batch("C", "failed", { orderType: "takeaway" }));
        server.orders.push(takeawayC("open"));
      },
      {},
    ],
    [
      "a server order that no confirmation made",
      ({ server }) => {
        server.orders.push({
          id: 3,
          local_id: "offline-9",
          installation_id: "till-a",
          order_type: "takeaway",
        });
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
      "a payment applied twice by a plain server after a post in doubt",
      (day) => {
        day.plainApi = true;
        day.ledger.inDoubtPayments.push(253);
        day.server.payments.push({ id: 2, table_id: 1, amount_paid: 253, amount_due: 252 });
      },
      { doubledInDoubt: 1 },
    ],
    [
      "a batch made twice by a plain server after a post in doubt",
      ({ ledger, server }) => {
        ledger.inDoubtBatches.push(key("A"));
        server.orders.push({
          id: 3,
          local_id: "A",
          installation_id: "till-a",
          order_type: "dine_in",
          status: "paid",
        });
      },
      // Only a server that cannot remove repeats is let off.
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
      { toldOkNotApplied: 1 },
    ],
    [
      "a queued payment still waiting, once",
      ({ ledger, server, local }) => {
        ledger.payments[0].offline = true;
        server.payments = [];
        for (const order of server.orders) order.payment_id = null;
        local.pending_payments.push({ id: 1, amount_paid: 253, synced: 0 });
      },
      { toldOkNotApplied: 1 },
    ],
    [
      "a refused payment the till told its cashier of",
      ({ ledger, server, local }) => {
        ledger.payments[0].offline = true;
        ledger.notices[0].push(refusedNotice);
        server.payments = [];
        for (const order of server.orders) order.payment_id = null;
        local.pending_payments.push({ id: 1, amount_paid: 253, synced: 0, status: "refused" });
      },
      {},
    ],
    [
      "an offline payment of a bill another till had settled, refused and told",
      ({ ledger, server }) => {
        Object.assign(ledger.payments[0], { offline: true, seenAtOpen: {} });
        ledger.notices[0].push(refusedNotice);
        server.payments = [];
        for (const order of server.orders) order.payment_id = null;
      },
      {},
    ],
    [
      "a payment told failed that the server applied",
      ({ ledger }) => {
        ledger.payments[0].told = "failed";
        ledger.payments[0].messages = ["Payment processing failed"];
      },
      { toldFailedButCooked: 1 },
    ],
    [
      "a bill that counted one batch twice",
      ({ ledger }) => {
        ledger.payments[0].shownSubtotal = 360;
      },
      { misapplied: 1 },
    ],
    [
      "an open order that the only till's bill leaves out",
      ({ server }) => {
        Object.assign(server.orders[1], { status: "open", payment_id: null });
      },
      { openUnreachable: 1 },
    ],
    [
      "an open order that one of two tills leaves out",
      ({ server, audit }) => {
        Object.assign(server.orders[1], { status: "open", payment_id: null });
        audit[0].shown = [126, 0];
      },
      { owedButHidden: 1 },
    ],
    [
      "a bill that never showed a figure",
      ({ audit }) => {
        audit[0].shown = [NaN];
      },
      { openUnreachable: 1 },
    ],
    [
      "a till that asks for a table nothing is open on",
      ({ audit }) => {
        audit[0].shown = [0, 126];
      },
      { doubled: 1 },
    ],
  ])("counts %s", (_name, spoil, expected) => {
    const day = goodDay();
    spoil(day);
    const verdict = check(day);
    expect(verdict.counts).toEqual({ ...zero, ...expected });
    expect(verdict.findings).toHaveLength(
      Object.values(expected).reduce((sum, n) => sum + (n ?? 0), 0),
    );
  });

  it("lets a plain server's doubles and open orders of in-doubt posts pass, and no other count", () => {
    expect(passed({ ...zero, doubledInDoubt: 2, openInDoubt: 1 })).toBe(true);
    expect(passed({ ...zero, doubledInDoubt: 2, owedButHidden: 1 })).toBe(false);
  });

  it("holds a payment to the orders its cashier saw, not those that came after", () => {
    const day = goodDay();
    const { ledger, server } = day;
    ledger.batches.push(batch("C", "ok", { items: [chai] }));
    ledger.payments.push(
      payment(33, ["C"], { shownSubtotal: 30, shownDue: 32, seenAtOpen: { [key("C")]: 30 } }),
    );
    // The earlier payment's replay took the new guests' chai too; the later one found nothing.
    server.orders.push({
      id: 3,
      local_id: "C",
      installation_id: "till-a",
      order_type: "dine_in",
      payment_id: 1,
    });
    server.order_items.push({ order_id: 3, ...chai });
    ledger.payments[1].told = "failed";
    const verdict = check(day);
    expect(verdict.counts).toEqual({ ...zero, misapplied: 1 });
    expect(verdict.findings[0]).toMatch(
      /settled \[till-a\/A, till-a\/B, till-a\/C\], the cashier saw \[till-a\/A, till-a\/B\]/,
    );
  });
});
