// The campaign's rounds over one or more tills on one server. With one till every round is that
// cashier's own; with two, some rounds are one cashier's own and the rest set the tills against
// each other: both on one table, a payment while the other till holds a batch it cannot send, and an
// offline payment beside an online one.
import { sleep } from "../lib/processes.js";
import { triggerSync, type Counter } from "./cashier.js";
import { batchKey, grandTotal } from "./checker.js";
import { Desk, DOWN, NO_FAULT, TABLES, type World } from "./desk.js";
import type { Audit, Ledger, ServerState } from "./ledger.js";
import { Random } from "./random.js";

type TwoTillRound = "own" | "same_table" | "pay_beside_unsent" | "offline_beside_online";

export class Campaign {
  readonly desks: Desk[];
  private readonly world: World;
  private readonly random: Random;

  constructor(
    counters: Counter[],
    seed: number,
    /** Names the run in screenshots, such as "seed-1-plain-api". */
    name: string,
    log: (line: string) => void,
    state: () => Promise<ServerState>,
  ) {
    const ledger: Ledger = {
      batches: [],
      payments: [],
      inDoubtBatches: [],
      inDoubtPayments: [],
      notices: counters.map(() => []),
    };
    this.world = {
      ledger,
      notes: [],
      log,
      name,
      unpaid: new Map(),
      paymentsTaken: 0,
      kills: 0,
      delayedUntil: 0,
      state,
    };
    this.random = new Random(seed);
    // One till keeps the seed's own sequence; each of several draws from a seed of its own.
    this.desks = counters.map((counter, i) =>
      counters.length === 1
        ? new Desk(counter, this.world, 0, "", this.random)
        : new Desk(
            counter,
            this.world,
            i,
            String.fromCharCode(65 + i),
            new Random(seed * 31 + i + 1),
          ),
    );
  }

  get ledger(): Ledger {
    return this.world.ledger;
  }
  get notes(): string[] {
    return this.world.notes;
  }
  get kills(): number {
    return this.world.kills;
  }

  async learnMenu(): Promise<void> {
    for (const desk of this.desks) await desk.learnMenu();
  }

  async playRound(round: number): Promise<void> {
    if (this.desks.length === 1) return this.desks[0].playRound(round);
    const kind = this.random.weighted<TwoTillRound>([
      ["own", 6],
      ["same_table", 2],
      ["pay_beside_unsent", 1],
      ["offline_beside_online", 1],
    ]);
    const [first, second] = this.random.chance(0.5) ? this.desks : [...this.desks].reverse();
    if (kind === "own") return first.playRound(round);
    this.world.log(`round ${round}: ${kind.replace(/_/g, " ")}`);
    if (kind === "same_table") {
      const table = this.random.pick(TABLES);
      await Promise.all(
        this.desks.map((desk) =>
          desk.run(round, {
            action: "dine_in",
            table,
            faults: desk.planFaults("orders"),
            killAt: null,
            syncAfter: desk.random.chance(0.5),
          }),
        ),
      );
      return;
    }
    const table = await this.tableWithBill(round, second);
    if (kind === "pay_beside_unsent") {
      // The first till's batch waits in its outbox while the second till takes the payment online.
      await first.run(round, { ...this.quiet("dine_in", table), faults: DOWN, keepFaults: true });
      await second.run(round, this.quiet("pay_table", table));
    } else {
      // One cashier takes the table's money offline, the other online, in either order.
      const offline = { ...this.quiet("pay_table", table), faults: DOWN, keepFaults: true };
      if (this.random.chance(0.5)) {
        await first.run(round, offline);
        await second.run(round, this.quiet("pay_table", table));
      } else {
        await second.run(round, this.quiet("pay_table", table));
        await first.run(round, offline);
      }
    }
    await first.clearFaults();
    await triggerSync(first.counter.till);
  }

  private quiet(action: "dine_in" | "pay_table", table: string) {
    return { action, table, faults: NO_FAULT, killAt: null, syncAfter: false };
  }

  /** A table with something to pay; when none has, `desk` first takes a batch on one. */
  private async tableWithBill(round: number, desk: Desk): Promise<string> {
    const busy = desk.tableToPay();
    if (busy) return busy;
    const table = this.random.pick(TABLES);
    await desk.run(round, this.quiet("dine_in", table));
    return table;
  }

  /** Faults off, then synchronisations until no till has anything left to send. */
  async settle(timeoutMs: number): Promise<void> {
    for (const desk of this.desks) await desk.clearFaults();
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      for (const desk of this.desks) await triggerSync(desk.counter.till);
      await sleep(5_000);
      let left = 0;
      for (const desk of this.desks) left += await desk.undelivered();
      if (left === 0) break;
    }
    const rest = this.world.delayedUntil - Date.now();
    if (rest > 0) await sleep(rest);
    for (const desk of this.desks) await desk.readNotices();
  }

  /** Every till's bill of every table, against what the server holds open there. */
  async audit(server: ServerState): Promise<Audit> {
    const audit: Audit = [];
    for (const table of TABLES) {
      const tableId = Number(server.tables.find((t) => t.table_number === table)?.id);
      const open = server.orders.filter(
        (o) => Number(o.table_id) === tableId && o.status === "open",
      );
      const subtotal = server.order_items
        .filter((i) => open.some((o) => o.id === i.order_id))
        .reduce((sum, i) => sum + Number(i.quantity) * Number(i.price), 0);
      const owed = subtotal > 0 ? grandTotal(subtotal) : 0;
      const shown: number[] = [];
      for (const desk of this.desks) shown.push(await desk.shownTotal(table, owed));
      audit.push({ tableId, tableNumber: table, shown });
      this.world.log(
        `audit ${table}: ₹${owed} open, the bills show ${shown.map((n) => `₹${n}`).join(" / ")}`,
      );
    }
    return audit;
  }

  /** The posts each till's line saw answered by the server without the till getting the reply. */
  collectInDoubt(lines: { inDoubt(): { method: string; path: string; body: string }[] }[]): void {
    for (const line of lines) {
      for (const request of line.inDoubt()) {
        if (request.method !== "POST") continue;
        let body: { local_id?: unknown; installation_id?: unknown; amount_paid?: unknown };
        try {
          body = JSON.parse(request.body) as typeof body;
        } catch {
          continue;
        }
        if (request.path === "/api/billing/orders" && typeof body.local_id === "string") {
          this.ledger.inDoubtBatches.push(batchKey(body.installation_id, body.local_id));
        } else if (request.path.endsWith("/process-bill") && typeof body.amount_paid === "number") {
          this.ledger.inDoubtPayments.push(body.amount_paid);
        }
      }
    }
  }
}
