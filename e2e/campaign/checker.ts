// Holds the server's final state to what the cashier was told, like a set checker: every batch
// and payment told ok is there exactly once and exactly as shown; nothing told failed is there.
import type {
  BatchAttempt,
  CartItem,
  Ledger,
  LocalState,
  PaymentAttempt,
  ServerState,
} from "./ledger.js";

export interface Counts {
  lost: number;
  doubled: number;
  misapplied: number;
  stuck: number;
  toldFailedButSent: number;
}

export interface Verdict {
  counts: Counts;
  /** One line per fault found, naming its round, what the cashier was told and what the server holds. */
  findings: string[];
}

const num = (value: unknown) => Number(value ?? 0);
const sameMoney = (a: number, b: number) => Math.abs(a - b) < 0.005;
const rupees = (value: number) => `₹${Number(value.toFixed(2))}`;

function groupBy<T>(rows: T[], key: (row: T) => unknown): Map<unknown, T[]> {
  const groups = new Map<unknown, T[]>();
  for (const row of rows) {
    const k = key(row);
    groups.set(k, [...(groups.get(k) ?? []), row]);
  }
  return groups;
}

/** Quantities per item id, so that a cart line counted twice and a line split in two compare alike. */
function quantities(items: CartItem[]): string {
  const byItem = new Map<number, number>();
  for (const { item_id, quantity } of items) {
    byItem.set(item_id, (byItem.get(item_id) ?? 0) + quantity);
  }
  return [...byItem.entries()]
    .sort(([a], [b]) => a - b)
    .map(([item, qty]) => `${qty}x#${item}`)
    .join(" ");
}

const sameSet = (a: string[], b: string[]) =>
  a.length === b.length && [...a].sort().join() === [...b].sort().join();

function where(attempt: BatchAttempt): string {
  return attempt.orderType === "dine_in" ? `table ${attempt.tableNumber}` : attempt.orderType;
}

function payWhere(attempt: PaymentAttempt): string {
  const mode = attempt.offline ? "offline" : "online";
  return attempt.target === "table"
    ? `${mode} payment of table ${attempt.tableNumber}`
    : `${mode} payment of ${attempt.batchesAtOpen.join(", ")}`;
}

function checkBatches(ledger: Ledger, server: ServerState, local: LocalState, out: Verdict) {
  const serverByLocalId = groupBy(server.orders, (o) => o.local_id);
  const itemsByOrder = groupBy(server.order_items, (i) => i.order_id);
  const localById = new Map(local.orders.map((o) => [o.local_id, o]));
  const attemptsById = new Map<string, BatchAttempt[]>();
  for (const attempt of ledger.batches) {
    for (const id of attempt.localIds)
      attemptsById.set(id, [...(attemptsById.get(id) ?? []), attempt]);
  }

  for (const [id, attempts] of attemptsById) {
    const onServer = serverByLocalId.get(id) ?? [];
    const ok = attempts.find((a) => a.told === "ok");
    const first = attempts[0];
    const toldFailed = attempts.every((a) => a.told === "failed");
    if (onServer.length > 1) {
      out.counts.doubled += onServer.length - 1;
      out.findings.push(
        `round ${first.round}: batch ${id} (${where(first)}) is ${onServer.length} orders on the server`,
      );
    }
    if (ok && onServer.length === 0 && num(localById.get(id)?.synced ?? 1) !== 0) {
      out.counts.lost += 1;
      out.findings.push(
        `round ${ok.round}: batch ${id} (${where(ok)}) told ok (${ok.note}), marked sent, not on the server`,
      );
    }
    // A batch withdrawn from the server (its order cancelled) was never cooked or paid.
    const standing = onServer.filter((o) => o.status !== "cancelled");
    if (toldFailed && standing.length > 0) {
      out.counts.toldFailedButSent += 1;
      out.findings.push(
        `round ${first.round}: batch ${id} (${where(first)}) told failed, server order ${standing[0].id} holds it (${standing[0].status})`,
      );
    }
    if (ok && onServer.length > 0) {
      const held = (itemsByOrder.get(onServer[0].id) ?? []).map((i) => ({
        item_id: num(i.item_id),
        quantity: num(i.quantity),
      }));
      if (quantities(held) !== quantities(ok.items)) {
        out.counts.misapplied += 1;
        out.findings.push(
          `round ${ok.round}: batch ${id} (${where(ok)}) confirmed as ${quantities(ok.items)}, server holds ${quantities(held)}`,
        );
      }
    }
  }

  for (const order of server.orders) {
    if (!attemptsById.has(order.local_id as string)) {
      const row = localById.get(order.local_id);
      const outbox = row ? `outbox row synced ${String(row.synced)}` : "in no outbox row";
      out.counts.doubled += 1;
      out.findings.push(
        `server order ${order.id} (${order.order_type}, local_id ${String(order.local_id)}, ${outbox}) comes from no confirmation`,
      );
    }
  }

  for (const row of local.orders) {
    const attempts = attemptsById.get(row.local_id as string) ?? [];
    const withdrawn = attempts.length > 0 && attempts.every((a) => a.told === "failed");
    if (num(row.synced) === 0 && !withdrawn) {
      out.counts.stuck += 1;
      out.findings.push(
        `batch ${String(row.local_id)} (${String(row.order_type)}, status ${String(row.status)}) still in the outbox after the final synchronisation`,
      );
    }
  }
}

function checkPayments(ledger: Ledger, server: ServerState, local: LocalState, out: Verdict) {
  const paymentsByAmount = groupBy(server.payments, (p) => num(p.amount_paid));
  const queuedByAmount = groupBy(local.pending_payments, (p) => num(p.amount_paid));
  const settledBy = groupBy(
    server.orders.filter((o) => o.payment_id != null),
    (o) => o.payment_id,
  );
  const settledOfTable = new Map<number, Set<string>>();
  const typedAmounts = new Set(ledger.payments.map((p) => p.amount));

  for (const attempt of ledger.payments) {
    const key = attempt.tableId ?? -1;
    const earlier = settledOfTable.get(key) ?? new Set<string>();
    const expected =
      attempt.target === "table"
        ? attempt.batchesAtOpen.filter((id) => !earlier.has(id))
        : attempt.batchesAtOpen;
    const expectedSubtotal = expected.reduce((sum, id) => sum + (attempt.batchTotals[id] ?? 0), 0);
    const taken = paymentsByAmount.get(attempt.amount) ?? [];
    const queued = queuedByAmount.get(attempt.amount) ?? [];
    if (attempt.told === "ok" || taken.length > 0 || queued.length > 0) {
      settledOfTable.set(key, new Set([...earlier, ...expected]));
    }
    const label = `round ${attempt.round}: ${payWhere(attempt)}, ${rupees(attempt.amount)} typed for ${rupees(attempt.shownDue)} due`;

    if (taken.length > 1) {
      out.counts.doubled += taken.length - 1;
      out.findings.push(`${label}: ${taken.length} payments on the server`);
    }
    if (attempt.told === "ok" && taken.length === 0) {
      if (!queued.some((q) => num(q.synced) === 0)) {
        out.counts.lost += 1;
        const fate = queued.length ? "queued payment marked sent" : "nothing queued";
        out.findings.push(
          `${label}: told ok (${attempt.presses} press(es)), no server payment, ${fate}`,
        );
      }
    }
    if (attempt.told === "failed" && taken.length > 0) {
      out.counts.toldFailedButSent += 1;
      out.findings.push(
        `${label}: told failed (${attempt.messages.join(" | ")}), server payment ${taken[0].id} settled it`,
      );
    }
    const reasons: string[] = [];
    if (attempt.told !== "failed" && taken.length > 0) {
      const payment = taken[0];
      const settled = (settledBy.get(payment.id) ?? []).map((o) => String(o.local_id));
      if (!sameSet(settled, expected)) {
        reasons.push(`it settled [${settled.join(", ")}], the bill held [${expected.join(", ")}]`);
      }
      if (!sameMoney(num(payment.amount_due), attempt.shownDue)) {
        reasons.push(
          `server due ${rupees(num(payment.amount_due))}, shown ${rupees(attempt.shownDue)}`,
        );
      }
    }
    if (attempt.told === "ok" && !sameMoney(attempt.shownSubtotal, expectedSubtotal)) {
      reasons.push(
        `the dialog showed subtotal ${rupees(attempt.shownSubtotal)} for batches worth ${rupees(expectedSubtotal)}`,
      );
    }
    if (reasons.length) {
      out.counts.misapplied += 1;
      out.findings.push(`${label}: ${reasons.join("; ")}`);
    }
  }

  for (const payment of server.payments) {
    if (!typedAmounts.has(num(payment.amount_paid))) {
      out.counts.misapplied += 1;
      out.findings.push(
        `server payment ${payment.id} of ${rupees(num(payment.amount_paid))} (table ${String(payment.table_id)}) matches no payment the cashier took`,
      );
    }
  }

  for (const row of local.pending_payments) {
    if (num(row.synced) === 0) {
      out.counts.stuck += 1;
      out.findings.push(
        `queued payment ${String(row.id)} of ${rupees(num(row.amount_paid))} for table ${String(row.table_id)} still queued after the final synchronisation`,
      );
    }
  }
}

export function check(ledger: Ledger, server: ServerState, local: LocalState): Verdict {
  const verdict: Verdict = {
    counts: { lost: 0, doubled: 0, misapplied: 0, stuck: 0, toldFailedButSent: 0 },
    findings: [],
  };
  checkBatches(ledger, server, local, verdict);
  checkPayments(ledger, server, local, verdict);
  return verdict;
}

export function countsTable(counts: Counts): string {
  const rows: [string, number][] = [
    ["lost", counts.lost],
    ["doubled", counts.doubled],
    ["misapplied", counts.misapplied],
    ["stuck", counts.stuck],
    ["told failed but sent", counts.toldFailedButSent],
  ];
  return rows.map(([name, n]) => `| ${name.padEnd(20)} | ${String(n).padStart(5)} |`).join("\n");
}
