// Order-taking screen: menu, cart, running bill and the way to payment.
export type BillingMode = "table" | "takeaway" | "delivery";

export interface BillingScreenProps {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
  onBack: () => void;
}

export function BillingScreen({ tableName, onBack }: BillingScreenProps) {
  return (
    <div>
      <button onClick={onBack}>Back</button>
      <h1>{tableName}</h1>
    </div>
  );
}
