// One cashier at one till: a round's faults on that till's line, an action (a batch, an order, a
// payment), perhaps a SIGKILL at a random moment and a restart, faults off; everything the cashier
// was told goes into the shared ledger.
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
import type {
  BatchAttempt,
  CartItem,
  Ledger,
  PaymentAttempt,
  ServerState,
  Told,
} from "./ledger.js";
import { batchKey, localIdOf, orderKey } from "./checker.js";
import type { Random } from "./random.js";

/** How the payment dialog starts a payment that may have been applied, its answer lost. */
const PAYMENT_IN_DOUBT_START = "The server did not answer in time, so this payment may have";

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

export type Action = "dine_in" | "takeaway" | "delivery" | "pay_table";

/** What the tills of one campaign share. */
export interface World {
  readonly ledger: Ledger;
  readonly notes: string[];
  readonly log: (line: string) => void;
  /** Names the run in screenshots, such as "seed-1-plain-api". */
  readonly name: string;
  /** Per table, the batches no cashier has seen paid yet. */
  readonly unpaid: Map<string, Set<string>>;
  /** Payments taken so far at every till: each types an amount of its own. */
  paymentsTaken: number;
  kills: number;
  /** When the last delayed request will have been served; the final check waits for it. */
  delayedUntil: number;
  state(): Promise<ServerState>;
}

export interface RoundPlan {
  action: Action;
  table: string;
  faults: FaultPlan;
  killAt: number | null;
  syncAfter: boolean;
  /** The faults stay on the line after the round, until `clearFaults`. */
  keepFaults?: boolean;
}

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
export const NO_FAULT: FaultPlan = { kind: "none", faults: [], delayMs: 0, text: "no fault" };
/** The till's server unreachable for as long as the faults stay on. */
export const DOWN: FaultPlan = {
  kind: "down",
  faults: [{ path: "/api/*", mode: "close", count: -1 }],
  delayMs: 0,
  text: "down",
};

export class Desk {
  private readonly known = new Set<string>();
  private readonly itemIds = new Map<string, number>();
  private openPress: OpenPress | null = null;
  private openPayment: OpenPayment | null = null;
  private round = 0;
  /** This till's installation id: its batches are known by it and their local ids. */
  private installation = "";

  constructor(
    readonly counter: Counter,
    private readonly world: World,
    /** 0, 1 ...: the till's place in the ledger. */
    readonly index: number,
    /** Named in the log when the campaign has more than one till. */
    private readonly label: string,
    readonly random: Random,
  ) {}

  private get till() {
    return this.counter.till;
  }

  private get ledger() {
    return this.world.ledger;
  }

  private get unpaid() {
    return this.world.unpaid;
  }

  private log(line: string) {
    this.world.log(this.label ? line.replace(/^( *)/, `$1${this.label}: `) : line);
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
    const [own] = await sql(this.till, "SELECT id FROM installation");
    this.installation = String(own?.id ?? "");
  }

  /** A batch's name in the ledger, as `batchKey` names the server's orders. */
  private key(localId: unknown): string {
    return batchKey(this.installation, localId);
  }

  /** Local ids in the outbox, and those posted since the last look (they cover withdrawn rows). */
  private async localIds(): Promise<Seen> {
    const all = new Set(
      (await sql(this.till, "SELECT local_id FROM orders")).map((r) => this.key(r.local_id)),
    );
    const posted = new Set<string>();
    const requests = await this.counter.server.requests();
    await this.counter.server.clearRequests();
    for (const request of requests) {
      if (request.method !== "POST" || request.path !== "/api/billing/orders") continue;
      try {
        const body = JSON.parse(request.body) as { local_id?: unknown; installation_id?: unknown };
        if (typeof body.local_id === "string") {
          posted.add(batchKey(body.installation_id ?? this.installation, body.local_id));
        }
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

  /** A round's faults on this till's line, drawn from its seed. */
  planFaults(focus: Focus): FaultPlan {
    return planFaults(this.random, focus);
  }

  private async applyFaults(plan: FaultPlan) {
    for (const fault of plan.faults) await this.counter.server.addFault(fault);
    if (plan.delayMs) {
      this.world.delayedUntil = Math.max(
        this.world.delayedUntil,
        Date.now() + plan.delayMs + 60_000,
      );
    }
  }

  async clearFaults(): Promise<void> {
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
      for (const id of Object.keys(attempt.seenAtOpen)) open?.delete(id);
    }
  }

  private async dineIn(table: string) {
    const { names, items } = this.cart();
    const attempt: BatchAttempt = {
      round: this.round,
      till: this.index,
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
        till: this.index,
        orderType: kind,
        localIds: [],
        items,
        told: "unknown",
        note: `${names.join(", ")} (press ${press})`,
      };
      const alertsBefore = this.till.alerts().length;
      let inDoubt = false;
      const told = async () => {
        const seen = await waitForNewOrder(this.till, alertsBefore);
        inDoubt = seen === "in-doubt";
        return inDoubt ? "unknown" : (seen as Told);
      };
      await this.press(attempt, names, told, earlier);
      earlier.push(...attempt.localIds);
      this.log(
        `  press ${press}: ${inDoubt ? "in doubt" : attempt.told} ${attempt.localIds.join(", ")}`,
      );
      // Told it may have been placed, the cashier checks with the kitchen instead of sending it again.
      if (inDoubt) {
        attempt.inDoubt = true;
        break;
      }
      if (attempt.told === "ok") placed = attempt;
      else await this.beforeRetry(press);
    }
    if (!placed) return backToDashboard(this.till);
    const paid = await this.pay({ target: "order" }, () => this.batchTotals(placed.localIds));
    // A locked order screen is left only through a payment; the cashier starts the program anew.
    if (!paid) await this.restartCleanly();
  }

  private async batchTotals(ids: string[]): Promise<Record<string, number>> {
    const totals: Record<string, number> = {};
    for (const id of ids) {
      const [row] = await sql(this.till, "SELECT total_amount FROM orders WHERE local_id = ?", [
        localIdOf(id),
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

  /**
   * What a bill of the table can hold right now: the server's open orders of the table with their
   * subtotals, and this till's batches that have not reached it.
   */
  private async tableNow(tableId: number): Promise<Record<string, number>> {
    const server = await this.world.state();
    const seen: Record<string, number> = {};
    for (const order of server.orders) {
      if (Number(order.table_id) !== tableId || order.status !== "open") continue;
      const lines = server.order_items.filter((i) => i.order_id === order.id);
      if (lines.length === 0) continue;
      // A batch the server made twice is on the bill twice.
      const key = orderKey(order);
      seen[key] = lines.reduce(
        (sum, i) => sum + Number(i.quantity) * Number(i.price),
        seen[key] ?? 0,
      );
    }
    const unsent = await sql(
      this.till,
      "SELECT local_id, total_amount FROM orders WHERE table_id = ? AND synced = 0",
      [tableId],
    );
    for (const row of unsent) seen[this.key(row.local_id)] ??= Number(row.total_amount);
    return seen;
  }

  private async tableId(table: string): Promise<number> {
    const [row] = await sql(this.till, "SELECT id FROM tables WHERE table_number = ?", [table]);
    return Number(row?.id);
  }

  private async payTable(table: string) {
    await openTable(this.till, table);
    const tableId = await this.tableId(table);
    const paid = await this.pay({ target: "table", tableId, tableNumber: table }, () =>
      this.tableNow(tableId),
    );
    if (paid !== null) return;
    // The cashier sees the table has nothing to pay and stops counting on it.
    this.unpaid.delete(table);
    await backToDashboard(this.till);
  }

  /** One payment in the dialog, pressed again after a failure; null when there was nothing to pay. */
  private async pay(
    what: Pick<PaymentAttempt, "target" | "tableId" | "tableNumber">,
    seen: () => Promise<Record<string, number>>,
  ): Promise<boolean | null> {
    const dialog = await openPayment(this.till, 40_000);
    if (!dialog) return null;
    const facts = await readDialog(dialog);
    this.world.paymentsTaken += 1;
    const attempt: PaymentAttempt = {
      round: this.round,
      till: this.index,
      ...what,
      amount: typedAmount(facts.due, this.world.paymentsTaken),
      offline: facts.offline,
      shownSubtotal: facts.subtotal,
      shownDue: facts.due,
      seenAtOpen: await seen(),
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
      // Told it may have been applied, the cashier checks the bill rather than take it again.
      if (outcome.message.startsWith(PAYMENT_IN_DOUBT_START)) {
        attempt.told = "unknown";
        this.closePayment();
        await cancelPayment(dialog);
        return false;
      }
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
      this.world.notes.push(`round ${this.round}: ${String(err).split("\n")[0]}`);
      await this.till.restart();
    }
    this.world.notes.push(...(await readyAfterStart(this.counter)));
  }

  /** A table with batches no cashier has seen paid, if any. */
  tableToPay(): string | undefined {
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

  /** A round of this cashier's own: action, table, faults, kill and sync drawn from the seed. */
  async playRound(round: number): Promise<void> {
    let action = this.pickAction();
    let table = this.random.pick(TABLES);
    if (action === "pay_table") {
      const busy = this.tableToPay();
      if (busy) table = busy;
      else action = "dine_in";
    }
    const faults = this.planFaults(action === "pay_table" ? "payment" : "orders");
    const killAt = this.random.chance(0.2) ? this.random.int(100, 8_000) : null;
    const syncAfter = this.random.chance(0.5);
    await this.run(round, { action, table, faults, killAt, syncAfter });
  }

  async run(round: number, plan: RoundPlan): Promise<void> {
    const { action, table, killAt } = plan;
    this.round = round;
    await this.readNotices();
    await this.applyFaults(plan.faults);
    this.log(
      `round ${round}: ${action}${action === "dine_in" || action === "pay_table" ? ` ${table}` : ""} | ${plan.faults.text}${killAt === null ? "" : ` | SIGKILL at ${killAt} ms`}`,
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
      if (plan.syncAfter) {
        await triggerSync(this.till);
        await sleep(this.random.int(0, 3_000));
      }
    } catch (err) {
      if (!kill.done) {
        broke = true;
        const reason = String(err).split("\n").slice(0, 3).join(" / ");
        this.world.notes.push(
          `round ${round}: ${this.label || "the"} cashier could not go on: ${reason}`,
        );
        this.log(`  could not go on: ${reason}`);
        await this.till
          .screenshot(
            `campaign-${this.world.name}-round-${round}${this.label ? `-${this.label}` : ""}`,
          )
          .catch(() => undefined);
      }
    } finally {
      if (timer) clearTimeout(timer);
    }
    if (!plan.keepFaults) await this.clearFaults();
    if (kill.done) {
      await kill.done;
      this.world.kills += 1;
      this.log("  killed");
      await this.till.restart();
      this.world.notes.push(...(await readyAfterStart(this.counter)));
    } else if (broke) {
      await this.restartCleanly();
    } else {
      await waitForDashboard(this.till).catch(() => this.restartCleanly());
    }
    await this.closePress();
    this.closePayment();
    await this.readNotices();
    await this.payWaitingOrder();
  }

  /**
   * An order this till placed and no one paid, its screen lost to a restart, comes back on its
   * locked screen; the cashier takes its payment there.
   */
  private async payWaitingOrder() {
    const [row] = await sql(
      this.till,
      "SELECT local_id FROM orders WHERE status = 'awaiting_payment' ORDER BY rowid DESC LIMIT 1",
    );
    if (!row) return;
    const id = this.key(row.local_id);
    const back = await this.till.page
      .getByText("KOT sent — pay to complete")
      .waitFor({ timeout: 20_000 })
      .then(
        () => true,
        () => false,
      );
    this.log(
      `  order ${id} waits for its payment; its screen ${back ? "is back" : "did not come back"}`,
    );
    if (!back) return;
    await this.pay({ target: "order" }, () => this.batchTotals([id]));
  }

  /**
   * Keeps the refused-payment notices the till shows, each of which tells its cashier of a refusal,
   * and dismisses them as a cashier who has read them would.
   */
  async readNotices(): Promise<void> {
    const notices = this.till.page.locator('[data-notice="payment-refused"]');
    const texts = await notices.allInnerTexts().catch(() => [] as string[]);
    const kept = (this.ledger.notices[this.index] ??= []);
    for (const text of texts) {
      if (kept.includes(text)) continue;
      kept.push(text);
      this.log(`  notice: ${text.replace(/\s+/g, " ")}`);
    }
    for (let left = texts.length; left > 0; left--) {
      await notices
        .first()
        .getByRole("button", { name: "Dismiss" })
        .click({ timeout: 5_000 })
        .catch(() => undefined);
    }
  }

  /** Batches, payments and withdrawals this till still has to deliver. */
  async undelivered(): Promise<number> {
    const withdrawn = new Set(
      this.ledger.batches.filter((b) => b.told === "failed").flatMap((b) => b.localIds),
    );
    const orders = await sql(this.till, "SELECT local_id FROM orders WHERE synced = 0");
    // A refused payment stays in the queue, marked so, and waits for nothing.
    const payments = (
      await sql(this.till, "SELECT * FROM pending_payments WHERE synced = 0")
    ).filter((p) => p.status == null || p.status === "pending");
    const toWithdraw = await sql(
      this.till,
      "SELECT local_id FROM withdrawn_orders WHERE local_id NOT IN (SELECT local_id FROM orders)",
    );
    const waiting = orders.filter((o) => !withdrawn.has(this.key(o.local_id)));
    return waiting.length + payments.length + toWithdraw.length;
  }

  /** The running total this till's bill of `table` shows, once it agrees with `owed` or after a bound. */
  async shownTotal(table: string, owed: number): Promise<number> {
    await openTable(this.till, table);
    const running = this.till.page.getByText(/^Running: ₹/).first();
    let shown = NaN;
    await waitUntil(
      `the bill of ${table} at ${this.label || "the till"}`,
      async () => {
        const text = await running.innerText();
        shown = Number(text.replace(/^Running: ₹/, "").replace(/,/g, ""));
        return Math.abs(shown - owed) < 0.005;
      },
      20_000,
      500,
    ).catch(() => undefined);
    await backToDashboard(this.till);
    return shown;
  }
}
