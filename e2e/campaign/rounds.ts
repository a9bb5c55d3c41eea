// One campaign round: faults on, a cashier's action (a batch, an order, a payment), perhaps a
// SIGKILL at a random moment and a restart, faults off; everything told goes into the ledger.
import { waitUntil } from "../harness.js";
import { sleep } from "../lib/processes.js";
import {
  addItems,
  backToDashboard,
  cancelPayment,
  cartIsEmpty,
  openNewOrder,
  openPayment,
  openTable,
  pressConfirm,
  pressProcess,
  readDialog,
  readyAfterStart,
  sql,
  triggerSync,
  typeAmount,
  waitForDashboard,
  waitForNewOrder,
  waitForTableBatch,
  type Counter,
} from "./cashier.js";
import { planFaults, type FaultPlan, type Focus } from "./faults.js";
import type { BatchAttempt, CartItem, Ledger, PaymentAttempt, Told } from "./ledger.js";
import { Random } from "./random.js";

export const TABLES = ["T-01", "T-02", "T-03", "T-04", "T-05", "T-06"];
const DISHES = [
  "Masala Dosa",
  "Idli Sambar",
  "Medu Vada",
  "Masala Chai",
  "Filter Coffee",
  "Butter Naan",
  "Dal Makhani",
  "Veg Biryani",
];
const PRESSES = 3;

type Action = "dine_in" | "takeaway" | "delivery" | "pay_table";

/** A press whose outcome a kill may cut short: what it did is read once the program is back. */
interface OpenPress {
  attempt: BatchAttempt;
  before: Set<string>;
  jobsBefore: number;
  /** Batches of earlier presses on the same order screen, which a retry may send again. */
  retryOf: string[];
}

interface Seen {
  all: Set<string>;
  posted: Set<string>;
}

interface OpenPayment {
  attempt: PaymentAttempt;
  alertsBefore: number;
}

const PAID_ALERT = /^Payment successful!/;

/**
 * The amount received for the n-th payment: the next whole thousand above the amount due, plus n.
 * Its last three digits are n (below 1000), so no two payments of a campaign type the same amount.
 */
export function typedAmount(due: number, n: number): number {
  return (Math.floor(due / 1000) + 1) * 1000 + n;
}
const NO_FAULT: FaultPlan = { kind: "none", faults: [], delayMs: 0, text: "no fault" };

export class Campaign {
  readonly ledger: Ledger = { batches: [], payments: [] };
  readonly notes: string[] = [];
  kills = 0;
  /** When the last delayed request will have been served; the final check waits for it. */
  delayedUntil = 0;
  private readonly known = new Set<string>();
  private readonly itemIds = new Map<string, number>();
  private openPress: OpenPress | null = null;
  private openPayment: OpenPayment | null = null;
  /** Per table, the batches the cashier has not yet seen paid. */
  private readonly unpaid = new Map<string, Set<string>>();
  private paymentsTaken = 0;
  private round = 0;
  private plan: FaultPlan = NO_FAULT;
  private readonly random: Random;

  constructor(
    private readonly counter: Counter,
    private readonly seed: number,
    private readonly log: (line: string) => void,
  ) {
    this.random = new Random(seed);
  }

  private get till() {
    return this.counter.till;
  }

  /** Waits for the first pull to fill the menu cache, and learns the dishes' ids from it. */
  async learnMenu(): Promise<void> {
    const rows = await waitUntil(
      "the menu in the local cache",
      async () => {
        const items = await sql(this.till, "SELECT id, name FROM items");
        return items.length > 0 ? items : undefined;
      },
      30_000,
      200,
    );
    for (const row of rows) this.itemIds.set(String(row.name), Number(row.id));
  }

  /** Local ids in the outbox, and those posted since the last look (they cover withdrawn rows). */
  private async localIds(): Promise<Seen> {
    const all = new Set(
      (await sql(this.till, "SELECT local_id FROM orders")).map((r) => String(r.local_id)),
    );
    const posted = new Set<string>();
    const requests = await this.counter.server.requests();
    await this.counter.server.clearRequests();
    for (const request of requests) {
      if (request.method !== "POST" || request.path !== "/api/billing/orders") continue;
      try {
        const id = (JSON.parse(request.body) as { local_id?: unknown }).local_id;
        if (typeof id === "string") posted.add(id);
      } catch {
        // a body the page did not send as JSON names no batch
      }
    }
    for (const id of posted) all.add(id);
    return { all, posted };
  }

  /** New batches go to the press; so does an earlier press's batch that this press sent again. */
  private claim(press: OpenPress, after: Seen) {
    const { attempt, before, retryOf } = press;
    for (const id of after.all) {
      if (before.has(id) || this.known.has(id)) continue;
      this.known.add(id);
      attempt.localIds.push(id);
    }
    for (const id of retryOf) {
      if (after.posted.has(id) && !attempt.localIds.includes(id)) attempt.localIds.push(id);
    }
  }

  /** What came out of the printer: a job cut off by a kill printed nothing. */
  private async printed(): Promise<string[]> {
    return (await this.counter.printer.jobs()).filter((text) => text !== "");
  }

  private cart(): { names: string[]; items: CartItem[] } {
    const names: string[] = [];
    for (let i = this.random.int(1, 3); i > 0; i--) names.push(this.random.pick(DISHES));
    const items = names.map((name) => ({ item_id: this.itemIds.get(name) ?? -1, quantity: 1 }));
    return { names, items };
  }

  private async applyFaults(focus: Focus) {
    this.plan = planFaults(this.random, focus);
    for (const fault of this.plan.faults) await this.counter.server.addFault(fault);
    if (this.plan.delayMs) this.delayedUntil = Date.now() + this.plan.delayMs + 60_000;
  }

  private async clearFaults() {
    await this.counter.server.clearFaults();
  }

  private async press(
    attempt: BatchAttempt,
    names: string[],
    wait: () => Promise<Told>,
    retryOf: string[] = [],
  ): Promise<void> {
    this.ledger.batches.push(attempt);
    const before = (await this.localIds()).all;
    for (const id of before) this.known.add(id);
    const jobsBefore = (await this.printed()).length;
    this.openPress = { attempt, before, jobsBefore, retryOf };
    if (await cartIsEmpty(this.till)) await addItems(this.till, names);
    await pressConfirm(this.till);
    attempt.told = await wait();
    await this.closePress();
  }

  /** Claims the press's batches; a dine-in KOT that printed before a kill still told the cashier. */
  private async closePress() {
    if (!this.openPress) return;
    const press = this.openPress;
    const { attempt, jobsBefore } = press;
    // Kept open until read: a kill during the reading leaves it for the look after the restart.
    const seen = await this.localIds();
    this.openPress = null;
    this.claim(press, seen);
    if (attempt.orderType === "dine_in" && attempt.told === "unknown") {
      const jobs = await this.printed();
      if (jobs.length > jobsBefore) {
        attempt.told = "ok";
        attempt.note += jobs[jobsBefore].includes("KOT (LOCAL)") ? " (local KOT)" : " (server KOT)";
      }
    }
    if (attempt.told === "unknown") {
      this.log(`  cut short: ${attempt.localIds.join(", ") || "no batch"}`);
    }
    if (attempt.orderType === "dine_in" && attempt.tableNumber) {
      const open = this.unpaid.get(attempt.tableNumber) ?? new Set<string>();
      for (const id of attempt.localIds) open.add(id);
      this.unpaid.set(attempt.tableNumber, open);
    }
  }

  private closePayment() {
    if (!this.openPayment) return;
    const { attempt, alertsBefore } = this.openPayment;
    this.openPayment = null;
    if (
      attempt.told === "unknown" &&
      this.till
        .alerts()
        .slice(alertsBefore)
        .some((t) => PAID_ALERT.test(t))
    ) {
      attempt.told = "ok";
    }
    if (attempt.told === "ok" && attempt.tableNumber) {
      const open = this.unpaid.get(attempt.tableNumber);
      for (const id of attempt.batchesAtOpen) open?.delete(id);
    }
  }

  private async dineIn(table: string) {
    const { names, items } = this.cart();
    const attempt: BatchAttempt = {
      round: this.round,
      orderType: "dine_in",
      tableNumber: table,
      localIds: [],
      items,
      told: "unknown",
      note: names.join(", "),
    };
    await openTable(this.till, table);
    // The KOT is what tells the cashier the kitchen has the batch: read when the press closes.
    await this.press(attempt, names, async () => {
      await waitForTableBatch(this.till);
      return "unknown";
    });
  }

  private async newOrder(kind: "takeaway" | "delivery") {
    const { names, items } = this.cart();
    await openNewOrder(this.till, kind);
    let placed: BatchAttempt | undefined;
    const earlier: string[] = [];
    for (let press = 1; press <= PRESSES && !placed; press++) {
      const attempt: BatchAttempt = {
        round: this.round,
        orderType: kind,
        localIds: [],
        items,
        told: "unknown",
        note: `${names.join(", ")} (press ${press})`,
      };
      const alertsBefore = this.till.alerts().length;
      await this.press(attempt, names, () => waitForNewOrder(this.till, alertsBefore), earlier);
      earlier.push(...attempt.localIds);
      this.log(`  press ${press}: ${attempt.told} ${attempt.localIds.join(", ")}`);
      if (attempt.told === "ok") placed = attempt;
      else await this.beforeRetry(press);
    }
    if (!placed) return backToDashboard(this.till);
    const totals = await this.batchTotals(placed.localIds);
    const paid = await this.pay({
      target: "order",
      batchesAtOpen: placed.localIds,
      batchTotals: totals,
    });
    // A locked order screen is left only through a payment; the cashier starts the program anew.
    if (!paid) await this.restartCleanly();
  }

  private async batchTotals(ids: string[]): Promise<Record<string, number>> {
    const totals: Record<string, number> = {};
    for (const id of ids) {
      const [row] = await sql(this.till, "SELECT total_amount FROM orders WHERE local_id = ?", [
        id,
      ]);
      if (row) totals[id] = Number(row.total_amount);
    }
    return totals;
  }

  /** The cashier tries again as told: sometimes at once, sometimes after the trouble passed. */
  private async beforeRetry(press: number) {
    if (press >= PRESSES - 1 || this.random.chance(0.5)) await this.clearFaults();
    await sleep(this.random.int(0, 6_000));
  }

  private async payTable(table: string) {
    await openTable(this.till, table);
    const [tableRow] = await sql(this.till, "SELECT id FROM tables WHERE table_number = ?", [
      table,
    ]);
    const tableId = Number(tableRow?.id);
    const rows = await sql(
      this.till,
      "SELECT local_id, total_amount FROM orders WHERE table_id = ?",
      [tableId],
    );
    const totals = Object.fromEntries(
      rows.map((r) => [String(r.local_id), Number(r.total_amount)]),
    );
    const paid = await this.pay({
      target: "table",
      tableId,
      tableNumber: table,
      batchesAtOpen: Object.keys(totals),
      batchTotals: totals,
    });
    if (paid !== null) return;
    // The cashier sees the table has nothing to pay and stops counting on it.
    this.unpaid.delete(table);
    await backToDashboard(this.till);
  }

  /** One payment in the dialog, pressed again after a failure; null when there was nothing to pay. */
  private async pay(
    what: Pick<
      PaymentAttempt,
      "target" | "tableId" | "tableNumber" | "batchesAtOpen" | "batchTotals"
    >,
  ): Promise<boolean | null> {
    const dialog = await openPayment(this.till, 40_000);
    if (!dialog) return null;
    const facts = await readDialog(dialog);
    this.paymentsTaken += 1;
    const attempt: PaymentAttempt = {
      round: this.round,
      ...what,
      amount: typedAmount(facts.due, this.paymentsTaken),
      offline: facts.offline,
      shownSubtotal: facts.subtotal,
      shownDue: facts.due,
      presses: 0,
      told: "unknown",
      messages: [],
    };
    this.ledger.payments.push(attempt);
    await typeAmount(dialog, attempt.amount);
    for (let press = 1; press <= PRESSES; press++) {
      attempt.presses = press;
      this.openPayment = { attempt, alertsBefore: this.till.alerts().length };
      const outcome = await pressProcess(this.till, dialog);
      this.log(
        `  pay ${attempt.offline ? "offline" : "online"} ₹${attempt.amount} for ₹${facts.due} (subtotal ₹${facts.subtotal}), press ${press}: ${outcome.told}${outcome.told === "failed" ? ` "${outcome.message}"` : ""}`,
      );
      if (outcome.told === "ok") {
        attempt.told = "ok";
        this.closePayment();
        await waitForDashboard(this.till);
        return true;
      }
      attempt.messages.push(outcome.message);
      if (press < PRESSES) await this.beforeRetry(press);
    }
    attempt.told = "failed";
    this.closePayment();
    await cancelPayment(dialog);
    return false;
  }

  private async restartCleanly() {
    try {
      await this.till.restart();
    } catch (err) {
      // The program needed a SIGKILL to end; start it once more on the same folders.
      this.notes.push(`round ${this.round}: ${String(err).split("\n")[0]}`);
      await this.till.restart();
    }
    this.notes.push(...(await readyAfterStart(this.counter)));
  }

  /** A table with batches the cashier has not seen paid, if any. */
  private tableToPay(): string | undefined {
    const open = TABLES.filter((t) => (this.unpaid.get(t)?.size ?? 0) > 0);
    return open.length ? this.random.pick(open) : undefined;
  }

  private pickAction(): Action {
    return this.random.weighted<Action>([
      ["dine_in", 9],
      ["takeaway", 2],
      ["delivery", 1],
      ["pay_table", 5],
    ]);
  }

  private async act(action: Action, table: string) {
    if (action === "dine_in") return this.dineIn(table);
    if (action === "pay_table") return this.payTable(table);
    return this.newOrder(action);
  }

  async playRound(round: number): Promise<void> {
    this.round = round;
    let action = this.pickAction();
    let table = this.random.pick(TABLES);
    if (action === "pay_table") {
      const busy = this.tableToPay();
      if (busy) table = busy;
      else action = "dine_in";
    }
    await this.applyFaults(action === "pay_table" ? "payment" : "orders");
    const killAt = this.random.chance(0.2) ? this.random.int(100, 8_000) : null;
    const syncAfter = this.random.chance(0.5);
    this.log(
      `round ${round}: ${action}${action === "dine_in" || action === "pay_table" ? ` ${table}` : ""} | ${this.plan.text}${killAt === null ? "" : ` | SIGKILL at ${killAt} ms`}`,
    );

    const kill: { done: Promise<void> | null } = { done: null };
    const timer =
      killAt === null
        ? null
        : setTimeout(() => {
            kill.done = this.till.kill();
          }, killAt);
    let broke = false;
    try {
      await this.act(action, table);
      if (syncAfter) {
        await triggerSync(this.till);
        await sleep(this.random.int(0, 3_000));
      }
    } catch (err) {
      if (!kill.done) {
        broke = true;
        const reason = String(err).split("\n").slice(0, 3).join(" / ");
        this.notes.push(`round ${round}: the cashier could not go on: ${reason}`);
        this.log(`  could not go on: ${reason}`);
        await this.till
          .screenshot(`campaign-seed-${this.seed}-round-${round}`)
          .catch(() => undefined);
      }
    } finally {
      if (timer) clearTimeout(timer);
    }
    await this.clearFaults();
    if (kill.done) {
      await kill.done;
      this.kills += 1;
      this.log("  killed");
      await this.till.restart();
      this.notes.push(...(await readyAfterStart(this.counter)));
    } else if (broke) {
      await this.restartCleanly();
    } else {
      await waitForDashboard(this.till).catch(() => this.restartCleanly());
    }
    await this.closePress();
    this.closePayment();
  }

  /** Faults off, then synchronisations until the outbox and the payment queue are empty. */
  async settle(timeoutMs: number): Promise<void> {
    await this.clearFaults();
    const withdrawn = new Set(
      this.ledger.batches.filter((b) => b.told === "failed").flatMap((b) => b.localIds),
    );
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      await triggerSync(this.till);
      await sleep(5_000);
      const orders = await sql(this.till, "SELECT local_id FROM orders WHERE synced = 0");
      const payments = await sql(this.till, "SELECT id FROM pending_payments WHERE synced = 0");
      const toWithdraw = await sql(
        this.till,
        "SELECT local_id FROM withdrawn_orders WHERE local_id NOT IN (SELECT local_id FROM orders)",
      );
      const waiting = orders.filter((o) => !withdrawn.has(String(o.local_id)));
      if (waiting.length === 0 && payments.length === 0 && toWithdraw.length === 0) break;
    }
    const rest = this.delayedUntil - Date.now();
    if (rest > 0) await sleep(rest);
  }
}
