// What the root shows: its view and the order-taking target handed to the billing screen.
import type { BillingMode } from "../types";

export type AppView = "dashboard" | "billing";

export type BillingTarget =
  { kind: "table"; id: number; name: string } | { kind: "takeaway" | "delivery" };

export interface BillingTargetProps {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
}

export function billingTargetProps(target: BillingTarget): BillingTargetProps {
  if (target.kind === "table") {
    return { mode: "table", tableId: target.id, tableName: target.name };
  }
  return { mode: target.kind, tableName: target.kind === "takeaway" ? "Takeaway" : "Delivery" };
}
