// Holds the server's final state to what the cashiers were told, like a set checker: every batch
// and payment told ok is there exactly once and exactly as shown; nothing told failed is there;
// every payment settles only what its cashier saw; what is owed is shown by some till.
import type {
  Audit,
  BatchAttempt,
  CartItem,
  Ledger,
  LocalState,
  PaymentAttempt,
  Row,
  ServerState,
} from "./ledger.js";

export interface Counts {
  /** A batch told confirmed that never reached the server. */
  lost: number;
  /** A batch or payment applied more than once, or a till asking for more than is owed. */
  doubled: number;
  /** Doubles of a post whose reply never reached the till, on a server that cannot remove repeats. */
  doubledInDoubt: number;
  /** A payment settling an order its cashier did not see, or another amount than shown. */
  misapplied: number;
  /** A payment told successful, never applied, and the cashier never told so. */
  toldOkNotApplied: number;
  /** A batch told failed that stands on the server with its lines, or a payment told failed that was applied. */
  toldFailedButCooked: number;
  /** A till whose bill shows less than the server holds open for a table. */
  owedButHidden: number;
  /** Money open on the server that no till shows, or work no synchronisation delivers. */
  openUnreachable: number;
  /**
   * A takeaway or delivery order open on a plain server whose post got no answer, its cashier told
   * it may have been placed or cut short by a kill: the plain API has no way to find an order by
   * what the till knows.
   */
  openInDoubt: number;
}

export interface Verdict {
  counts: Counts;
  /** One line per fault found, naming its round, what the cashier was told and what the server holds. */
  findings: string[];
}

export interface CheckInput {
  ledger: Ledger;
  server: ServerState;
  /** Each till's local database after the final synchronisation. */
  locals: LocalState[];
  /** Each till's bills of the campaign's tables after the final synchronisation. */
  audit: Audit;
  /** The server removes no repeats: a double of an in-doubt post is counted apart. */
  plainApi: boolean;
}

const num = (value: unknown) => Number(value ?? 0);
const sameMoney = (a: number, b: number) => Math.abs(a - b) < 0.005;
const rupees = (value: number) => `₹${Number(value.toFixed(2))}`;
const tillName = (till: number) => `till ${String.fromCharCode(65 + till)}`;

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

/** A batch's name in the ledger: its till's installation id and its local id, so that two tills'
 * batches confirmed in the same millisecond stay apart. */
export const batchKey = (installation: unknown, localId: unknown) =>
  `${String(installation ?? "")}/${String(localId)}`;
export const localIdOf = (key: string) => key.slice(key.indexOf("/") + 1);

/** A server order's name in the ledger: the batch it came from, else its server id. */
export const orderKey = (order: Row) =>
  order.local_id == null
    ? `server-${String(order.id)}`
    : batchKey(order.installation_id, order.local_id);

/** The grand total of a running bill: 5 % GST on the subtotal, both to the paisa. */
export function grandTotal(subtotal: number): number {
  const two = (v: number) => Math.round(v * 100 + 1e-9) / 100;
  const sub = two(subtotal);
  return two(sub + two(sub * 0.05));
}

function where(attempt: BatchAttempt): string {
  const place =
    attempt.orderType === "dine_in" ? `table ${attempt.tableNumber}` : attempt.orderType;
  return `${place} at ${tillName(attempt.till)}`;
}

function payWhere(attempt: PaymentAttempt): string {
  const mode = attempt.offline ? "offline" : "online";
  const what =
    attempt.target === "table"
      ? `table ${attempt.tableNumber}`
      : Object.keys(attempt.seenAtOpen).join(", ");
  return `${mode} payment of ${what} at ${tillName(attempt.till)}`;
}

export function noCounts(): Counts {
  return {
    lost: 0,
    doubled: 0,
    doubledInDoubt: 0,
    misapplied: 0,
    toldOkNotApplied: 0,
    toldFailedButCooked: 0,
    owedButHidden: 0,
    openUnreachable: 0,
    openInDoubt: 0,
  };
}

class Checker {
  readonly verdict: Verdict = { counts: noCounts(), findings: [] };

  constructor(private readonly input: CheckInput) {}

  private count(kind: keyof Counts, finding: string, n = 1) {
    this.verdict.counts[kind] += n;
    this.verdict.findings.push(finding);
  }

  /** Extra copies of one batch or payment: apart when its post was in doubt on a plain server. */
  private double(extra: number, inDoubt: boolean, finding: string) {
    if (this.input.plainApi && inDoubt)
      this.count("doubledInDoubt", `${finding} (in-doubt post)`, extra);
    else this.count("doubled", finding, extra);
  }

  batches() {
    const { ledger, server, locals } = this.input;
    const serverById = groupBy(server.orders, orderKey);
    const itemsByOrder = groupBy(server.order_items, (i) => i.order_id);
    const attemptsById = new Map<string, BatchAttempt[]>();
    for (const attempt of ledger.batches) {
      for (const id of attempt.localIds)
        attemptsById.set(id, [...(attemptsById.get(id) ?? []), attempt]);
    }
    const inDoubt = new Set(ledger.inDoubtBatches);

    for (const [id, attempts] of attemptsById) {
      const onServer = serverById.get(id) ?? [];
      const ok = attempts.find((a) => a.told === "ok");
      const first = attempts[0];
      if (onServer.length > 1) {
        this.double(
          onServer.length - 1,
          inDoubt.has(id),
          `round ${first.round}: batch ${id} (${where(first)}) is ${onServer.length} orders on the server`,
        );
      }
      if (ok && onServer.length === 0) {
        this.count(
          "lost",
          `round ${ok.round}: batch ${id} (${where(ok)}) told ok (${ok.note}), not on the server`,
        );
      }
      // A batch withdrawn from the server (cancelled, or emptied where orders stay open) was never cooked.
      const standing = onServer.filter(
        (o) => o.status !== "cancelled" && (itemsByOrder.get(o.id) ?? []).length > 0,
      );
      if (attempts.every((a) => a.told === "failed") && standing.length > 0) {
        this.count(
          "toldFailedButCooked",
          `round ${first.round}: batch ${id} (${where(first)}) told failed, server order ${String(standing[0].id)} holds it (${String(standing[0].status)})`,
        );
      }
      if (ok && onServer.length > 0) {
        const held = (itemsByOrder.get(onServer[0].id) ?? []).map((i) => ({
          item_id: num(i.item_id),
          quantity: num(i.quantity),
        }));
        // An order the cashier emptied by removing its lines holds nothing, as it should.
        if (held.length > 0 && quantities(held) !== quantities(ok.items)) {
          this.count(
            "misapplied",
            `round ${ok.round}: batch ${id} (${where(ok)}) confirmed as ${quantities(ok.items)}, server holds ${quantities(held)}`,
          );
        }
      }
    }

    for (const order of server.orders) {
      if (!attemptsById.has(orderKey(order))) {
        this.count(
          "doubled",
          `server order ${String(order.id)} (${String(order.order_type)}, local_id ${String(order.local_id)}) comes from no confirmation`,
        );
      }
    }

    locals.forEach((local, till) => {
      for (const row of local.orders) {
        const id = batchKey(local.installation, row.local_id);
        const attempts = attemptsById.get(id) ?? [];
        const withdrawn = attempts.length > 0 && attempts.every((a) => a.told === "failed");
        const countedLost = attempts.some((a) => a.told === "ok") && !serverById.has(id);
        if (num(row.synced) === 0 && !withdrawn && !countedLost) {
          this.count(
            "openUnreachable",
            `batch ${String(row.local_id)} (${String(row.order_type)}, status ${String(row.status)}) still in the outbox of ${tillName(till)} after the final synchronisation`,
          );
        }
      }
    });
  }

  private toldRefused(attempt: PaymentAttempt): boolean {
    const amounts = [attempt.amount, attempt.shownDue].map((n) => new RegExp(`₹\\s?${n}(?![\\d])`));
    return (this.input.ledger.notices[attempt.till] ?? []).some(
      (text) =>
        (attempt.tableNumber === undefined || text.includes(attempt.tableNumber)) &&
        amounts.some((amount) => amount.test(text.replace(/,/g, ""))),
    );
  }

  payments() {
    const { ledger, server, locals } = this.input;
    const paymentsByAmount = groupBy(server.payments, (p) => num(p.amount_paid));
    const settledBy = groupBy(
      server.orders.filter((o) => o.payment_id != null),
      (o) => o.payment_id,
    );
    const typedAmounts = new Set(ledger.payments.map((p) => p.amount));
    const inDoubt = new Set(ledger.inDoubtPayments);
    const notApplied = new Set<number>();

    for (const attempt of ledger.payments) {
      const taken = paymentsByAmount.get(attempt.amount) ?? [];
      const label = `round ${attempt.round}: ${payWhere(attempt)}, ${rupees(attempt.amount)} typed for ${rupees(attempt.shownDue)} due`;
      if (taken.length > 1) {
        this.double(
          taken.length - 1,
          inDoubt.has(attempt.amount),
          `${label}: ${taken.length} payments on the server`,
        );
      }
      if (attempt.told === "ok" && taken.length === 0 && !this.toldRefused(attempt)) {
        notApplied.add(attempt.amount);
        this.count(
          "toldOkNotApplied",
          `${label}: told ok (${attempt.presses} press(es)), no server payment, no notice`,
        );
      }
      if (attempt.told === "failed" && taken.length > 0) {
        this.count(
          "toldFailedButCooked",
          `${label}: told failed (${attempt.messages.join(" | ")}), server payment ${String(taken[0].id)} settled it`,
        );
      }
      const seen = Object.keys(attempt.seenAtOpen);
      const reasons: string[] = [];
      if (attempt.told !== "failed" && taken.length > 0) {
        const payment = taken[0];
        const settled = (settledBy.get(payment.id) ?? []).map(orderKey);
        const unseen = settled.filter((id) => !seen.includes(id));
        if (unseen.length > 0) {
          reasons.push(`it settled [${settled.join(", ")}], the cashier saw [${seen.join(", ")}]`);
        }
        if (!sameMoney(num(payment.amount_due), attempt.shownDue)) {
          reasons.push(
            `server due ${rupees(num(payment.amount_due))}, shown ${rupees(attempt.shownDue)}`,
          );
        }
      }
      const seenSubtotal = Object.values(attempt.seenAtOpen).reduce((sum, n) => sum + n, 0);
      // Offline, a till shows the bill it last had, which another till may have settled since:
      // what such a payment takes is held to the server's due above and to the refusal notice.
      if (
        attempt.told === "ok" &&
        !attempt.offline &&
        attempt.shownSubtotal > seenSubtotal + 0.005
      ) {
        reasons.push(
          `the dialog showed subtotal ${rupees(attempt.shownSubtotal)} for batches worth ${rupees(seenSubtotal)}`,
        );
      }
      if (reasons.length) this.count("misapplied", `${label}: ${reasons.join("; ")}`);
    }

    for (const payment of server.payments) {
      if (!typedAmounts.has(num(payment.amount_paid))) {
        this.count(
          "misapplied",
          `server payment ${String(payment.id)} of ${rupees(num(payment.amount_paid))} (table ${String(payment.table_id)}) matches no payment a cashier took`,
        );
      }
    }

    locals.forEach((local, till) => {
      for (const row of local.pending_payments) {
        const waiting = num(row.synced) === 0 && (row.status == null || row.status === "pending");
        if (waiting && !notApplied.has(num(row.amount_paid))) {
          this.count(
            "openUnreachable",
            `queued payment ${String(row.id)} of ${rupees(num(row.amount_paid))} for table ${String(row.table_id)} still queued at ${tillName(till)} after the final synchronisation`,
          );
        }
      }
    });
  }

  /** What each till's bill of a table shows against what the server holds open there. */
  bills() {
    const { server, audit } = this.input;
    const itemsByOrder = groupBy(server.order_items, (i) => i.order_id);
    const openOf = (order: Row) =>
      order.status === "open"
        ? (itemsByOrder.get(order.id) ?? []).reduce((s, i) => s + num(i.quantity) * num(i.price), 0)
        : 0;
    const { ledger, plainApi } = this.input;
    const postedInDoubt = new Set(ledger.inDoubtBatches);
    // Told it may have been placed, or cut short by a kill before any answer.
    const toldInDoubt = new Set(
      ledger.batches.filter((b) => b.inDoubt || b.told === "unknown").flatMap((b) => b.localIds),
    );
    for (const order of server.orders) {
      if (order.table_id == null && openOf(order) > 0) {
        const key = orderKey(order);
        this.count(
          plainApi && postedInDoubt.has(key) && toldInDoubt.has(key)
            ? "openInDoubt"
            : "openUnreachable",
          `server order ${String(order.id)} (${String(order.order_type)}, ${orderKey(order)}) is open for ${rupees(grandTotal(openOf(order)))} and no screen reaches it`,
        );
      }
    }
    for (const { tableId, tableNumber, shown } of audit) {
      const subtotal = server.orders
        .filter((o) => num(o.table_id) === tableId)
        .reduce((sum, o) => sum + openOf(o), 0);
      const owed = subtotal > 0 ? grandTotal(subtotal) : 0;
      // A bill that never showed a figure hides what is owed as surely as one that shows too little.
      const hiding = shown.flatMap((amount, till) => (!(amount >= owed - 0.005) ? [till] : []));
      const asking = shown.flatMap((amount, till) => (amount > owed + 0.005 ? [till] : []));
      const what = `table ${tableNumber}: ${rupees(owed)} open on the server, the tills show ${shown.map(rupees).join(" / ")}`;
      if (hiding.length === shown.length && hiding.length > 0) this.count("openUnreachable", what);
      else if (hiding.length > 0) this.count("owedButHidden", what, hiding.length);
      if (asking.length > 0) this.count("doubled", what, asking.length);
    }
  }
}

export function check(input: CheckInput): Verdict {
  const checker = new Checker(input);
  checker.batches();
  checker.payments();
  checker.bills();
  return checker.verdict;
}

/** A campaign passes when every count is 0, in-doubt doubles on a plain server apart. */
export function passed(counts: Counts): boolean {
  return Object.entries(counts).every(
    ([kind, n]) => n === 0 || kind === "doubledInDoubt" || kind === "openInDoubt",
  );
}

export function countsTable(counts: Counts): string {
  const rows: [string, number][] = [
    ["lost", counts.lost],
    ["doubled", counts.doubled],
    ["doubled, in-doubt post", counts.doubledInDoubt],
    ["misapplied", counts.misapplied],
    ["told ok, not applied", counts.toldOkNotApplied],
    ["told failed but cooked", counts.toldFailedButCooked],
    ["owed but hidden", counts.owedButHidden],
    ["open and unreachable", counts.openUnreachable],
    ["open, in-doubt post", counts.openInDoubt],
  ];
  const header = `| ${"count".padEnd(24)} | ${"n".padStart(5)} |\n|${"-".repeat(26)}|${"-".repeat(7)}|`;
  return [
    header,
    ...rows.map(([name, n]) => `| ${name.padEnd(24)} | ${String(n).padStart(5)} |`),
  ].join("\n");
}
