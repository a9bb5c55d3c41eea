// What the root shows: its view and the order-taking target handed to the billing screen.
import type { BillingMode } from "../types";

export type AppView = "dashboard" | "billing";

/** `placedOrderId`: an order placed before a restart, still waiting for its payment. */
export type BillingTarget =
  | { kind: "table"; id: number; name: string }
  | { kind: "takeaway" | "delivery"; placedOrderId?: number };

export interface BillingTargetProps {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
  placedOrderId?: number;
}

export function billingTargetProps(target: BillingTarget): BillingTargetProps {
  if (target.kind === "table") {
    return { mode: "table", tableId: target.id, tableName: target.name };
  }
  return {
    mode: target.kind,
    tableName: target.kind === "takeaway" ? "Takeaway" : "Delivery",
    ...(target.placedOrderId !== undefined && { placedOrderId: target.placedOrderId }),
  };
}
