// What goes wrong in one round: the demo server's injected faults, chosen from the seed.
import type { FaultSpec } from "../harness.js";
import type { Random } from "./random.js";

export type FaultKind = "none" | "down" | "5xx" | "drop" | "slow" | "lag";

export interface FaultPlan {
  kind: FaultKind;
  faults: FaultSpec[];
  /** Longest delay any of the faults holds a request; the server still acts afterwards. */
  delayMs: number;
  text: string;
}

/** The page gives up on a reply after 30 s; a slow fault answers just after that. */
export const BEYOND_PAGE_BOUND_MS = 31_000;

const ORDERS = { path: "/api/billing/orders", method: "POST" };
const PAY = { path: "/api/billing/*/process-bill", method: "POST" };
const BILL = { path: "/api/billing/tables/*/bill", method: "GET" };
const ANY = { path: "/api/*" };

export type Focus = "orders" | "payment";

function target(random: Random, focus: Focus) {
  return focus === "payment"
    ? random.weighted([
        [PAY, 5],
        [ORDERS, 2],
        [BILL, 1],
      ] as const)
    : random.weighted([
        [ORDERS, 5],
        [BILL, 1],
        [ANY, 1],
      ] as const);
}

function describe(kind: FaultKind, faults: FaultSpec[]): string {
  if (kind === "none") return "no fault";
  return faults
    .map((f) => {
      const what = f.mode === "delay" ? `delay ${f.delay_ms} ms` : f.mode;
      const status = f.status ? ` ${f.status}` : "";
      return `${what}${status} on ${f.method ?? "any"} ${f.path} x${f.count}`;
    })
    .join("; ");
}

/** A round's faults: often none, else the server down, a 5xx, a lost reply or a slow one. */
export function planFaults(random: Random, focus: Focus): FaultPlan {
  const kind = random.weighted<FaultKind>([
    ["none", 8],
    ["down", 4],
    ["5xx", 3],
    ["drop", 4],
    ["slow", 1],
    ["lag", 2],
  ]);
  let faults: FaultSpec[] = [];
  let delayMs = 0;
  switch (kind) {
    case "none":
      break;
    case "down":
      faults = [{ ...ANY, mode: "close", count: -1 }];
      break;
    case "5xx":
      faults = [
        {
          ...target(random, focus),
          mode: "status",
          status: random.pick([500, 502, 503]),
          count: random.pick([1, 2, -1]),
        },
      ];
      break;
    case "drop":
      faults = [{ ...target(random, focus), mode: "drop_reply", count: random.pick([1, 1, 2]) }];
      break;
    case "slow":
      delayMs = BEYOND_PAGE_BOUND_MS + random.int(0, 3_000);
      faults = [{ ...target(random, focus), mode: "delay", delay_ms: delayMs, count: 1 }];
      break;
    case "lag":
      delayMs = random.int(1_000, 4_000);
      faults = [{ ...ANY, mode: "delay", delay_ms: delayMs, count: random.int(1, 4) }];
      break;
  }
  return { kind, faults, delayMs, text: describe(kind, faults) };
}
