// Final bill and payment dialog.
export type PaymentTarget = "table" | "order";

export interface PaymentModalProps {
  orderData: unknown;
  onClose: () => void;
  onSuccess: (change: number) => Promise<void> | void;
  offlineMode?: boolean;
  tableId?: number;
  paymentTarget?: PaymentTarget;
  orderId?: number;
}

export function PaymentModal({ onClose }: PaymentModalProps) {
  return (
    <div role="dialog">
      <h2>Final bill &amp; payment</h2>
      <button onClick={onClose}>Cancel</button>
    </div>
  );
}
