// Final bill and payment dialog: customer, discount, method, amount received and the totals.
import { Check, Percent, Phone, User, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import {
  canProcess,
  initialAmountReceived,
  paymentFigures,
  paymentKeyFor,
  paymentSubject,
  paymentSucceeded,
  processPayment,
  type PaymentTarget,
} from "../../money";
import { useSync } from "../../server/sync";
import type { Bill, DiscountType, PaymentMethodId } from "../../types";
import { ModalCloseButton, ModalFrame } from "../common/ModalFrame";
import { Spinner } from "../common/Spinner";
import { PAYMENT_METHODS } from "./paymentMethods";

export type { PaymentTarget } from "../../money";

export interface PaymentModalProps {
  orderData: Bill;
  onClose: () => void;
  onSuccess: (change: number) => Promise<void> | void;
  offlineMode?: boolean;
  tableId?: number | null;
  paymentTarget?: PaymentTarget;
  orderId?: number | null;
}

export const OFFLINE_NOTE =
  "Offline: payment is saved on this device and sent to the server when you are back online (after orders sync).";

const money = (value: number) => value.toFixed(2);

/** Identity of the bill: another table or order starts the dialog afresh. */
function billIdentity(bill: Bill): string {
  return `${bill.table?.id ?? ""}|${bill.order?.id ?? ""}`;
}

function orderLabel(orderType: string): string {
  if (orderType === "delivery") return "Delivery";
  if (orderType === "takeaway") return "Takeaway";
  return "Order";
}

const label = "text-xs font-bold uppercase tracking-wider text-slate-400";
const field =
  "w-full rounded-xl border border-slate-700 bg-slate-800 px-3 py-2 text-sm text-slate-100 outline-none placeholder:text-slate-400 focus:ring-2 focus:ring-blue-600";

export function PaymentModal({
  orderData,
  onClose,
  onSuccess,
  offlineMode = false,
  tableId,
  paymentTarget = "table",
  orderId,
}: PaymentModalProps) {
  const { pushPendingOrders } = useSync();
  const [selectedMethod, setSelectedMethod] = useState<PaymentMethodId>("cash");
  const [customerNameText, setCustomerNameText] = useState("");
  const [customerPhoneText, setCustomerPhoneText] = useState("");
  const [discountKind, setDiscountKind] = useState<DiscountType>("fixed");
  const [discountText, setDiscountText] = useState("");
  const [amountReceivedText, setAmountReceivedText] = useState(() =>
    initialAmountReceived(orderData),
  );
  const [processing, setProcessing] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  // The same for every press and every dialog of this bill until a payment of it succeeds, so a
  // payment the server applied late or whose reply was lost is answered with its first result
  // rather than paid again.
  const subject = paymentSubject(paymentTarget, orderId, orderData);
  const paymentKey = paymentKeyFor(subject);

  // Another bill resets the fields; a new grand total replaces the amount received.
  const identity = billIdentity(orderData);
  const [seenIdentity, setSeenIdentity] = useState(identity);
  if (seenIdentity !== identity) {
    setSeenIdentity(identity);
    setSelectedMethod("cash");
    setCustomerNameText("");
    setCustomerPhoneText("");
    setDiscountKind("fixed");
    setDiscountText("");
    setErrorText(null);
    setAmountReceivedText(initialAmountReceived(orderData));
  }
  const figures = paymentFigures(orderData, discountText, discountKind, amountReceivedText);
  const grandTotal = figures.dialogTotals.grandTotal;
  const [seenGrandTotal, setSeenGrandTotal] = useState(grandTotal);
  if (seenGrandTotal !== grandTotal) {
    setSeenGrandTotal(grandTotal);
    setAmountReceivedText(String(figures.amountDue));
  }

  const settling = useRef<HTMLDivElement>(null);
  const showSettling = () => settling.current?.scrollIntoView?.({ block: "nearest" });

  const onProcess = async () => {
    setProcessing(true);
    setErrorText(null);
    try {
      const failure = await processPayment({
        selectedMethod,
        customerNameText,
        customerPhoneText,
        discountKind,
        figures,
        orderData,
        offlineMode,
        tableId,
        paymentTarget,
        orderId,
        onSuccess,
        pushPendingOrders,
        paymentKey,
      });
      if (failure === null) paymentSucceeded(subject);
      else setErrorText(failure);
    } finally {
      setProcessing(false);
    }
  };

  const subtitle =
    paymentTarget === "order"
      ? `${orderLabel(figures.billOrderType)} #${orderData.order?.order_no ?? orderId ?? ""}`
      : `Table ${orderData.table?.table_number ?? ""}`;
  const totals = figures.dialogTotals;

  return (
    <ModalFrame
      label="Final bill & payment"
      backdropTestId="payment-backdrop"
      panelClass="flex max-h-[90vh] max-w-xl flex-col border border-slate-800 bg-slate-900 text-slate-100"
      onClose={onClose}
    >
      <header className="flex items-start justify-between border-b border-slate-800 p-5">
        <div>
          <h2 className="text-xl font-bold">Final bill &amp; payment</h2>
          <p className="text-sm text-slate-400">
            {`${subtitle} • Subtotal ₹${money(figures.dialogSubtotal)}`}
          </p>
          {offlineMode && <p className="mt-2 text-xs text-amber-400">{OFFLINE_NOTE}</p>}
        </div>
        <ModalCloseButton tone="text-slate-400" onClose={onClose} />
      </header>

      <div className="flex-1 space-y-5 overflow-y-auto p-5">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <CustomerField
            Icon={User}
            name="Customer name (optional)"
            type="text"
            placeholder="Name"
            value={customerNameText}
            onChange={setCustomerNameText}
          />
          <CustomerField
            Icon={Phone}
            name="Mobile (optional)"
            type="tel"
            placeholder="Phone"
            value={customerPhoneText}
            onChange={setCustomerPhoneText}
          />
        </div>

        <div className="space-y-2">
          <span className={`flex items-center gap-1 ${label}`}>
            <Percent size={14} />
            Discount
          </span>
          <div className="flex gap-2">
            {(
              [
                ["fixed", "Fixed ₹"],
                ["percentage", "Percent %"],
              ] as const
            ).map(([kind, text]) => (
              <button
                key={kind}
                aria-pressed={discountKind === kind}
                onClick={() => setDiscountKind(kind)}
                className={`flex-1 rounded-xl py-2 text-xs font-bold uppercase tracking-wider transition-colors ${
                  discountKind === kind
                    ? "bg-blue-600 text-white"
                    : "bg-slate-800 text-slate-400 hover:text-slate-100"
                }`}
              >
                {text}
              </button>
            ))}
          </div>
          <input
            type="number"
            aria-label="Discount value"
            min={0}
            step={discountKind === "fixed" ? 1 : 0.1}
            className={field}
            placeholder={discountKind === "fixed" ? "Amount in ₹" : "e.g. 10 for 10%"}
            value={discountText}
            onChange={(e) => setDiscountText(e.target.value)}
          />
        </div>

        <div
          data-testid="totals"
          className="space-y-2 rounded-xl border border-slate-800 bg-slate-950/60 p-4 text-sm"
        >
          <Row name="Subtotal" value={`₹${money(figures.dialogSubtotal)}`} />
          {totals.discount > 0 && (
            <Row name="Discount" value={`−₹${money(totals.discount)}`} className="text-amber-400" />
          )}
          <Row name="Taxable" value={`₹${money(totals.taxable)}`} />
          <Row name="SGST 2.5%" value={`₹${money(totals.sgst)}`} className="text-xs" />
          <Row name="CGST 2.5%" value={`₹${money(totals.cgst)}`} className="text-xs" />
          <div className="flex items-center justify-between border-t border-slate-800 pt-2">
            <span className="font-bold">Grand total</span>
            <span data-testid="grand-total" className="text-2xl font-bold text-green-400">
              ₹{figures.amountDue}
            </span>
          </div>
        </div>

        <div className="space-y-2">
          <span className={label}>Payment method</span>
          <div className="grid grid-cols-3 gap-2">
            {PAYMENT_METHODS.map((method) => {
              const chosen = selectedMethod === method.id;
              const Icon = method.icon;
              return (
                <button
                  key={method.id}
                  aria-pressed={chosen}
                  onClick={() => {
                    setSelectedMethod(method.id);
                    showSettling();
                  }}
                  className={`flex flex-col items-center gap-2 rounded-xl border p-3 text-xs font-bold uppercase tracking-wider transition-colors ${
                    chosen
                      ? "border-blue-600 bg-blue-600 text-white"
                      : "border-slate-800 bg-slate-800/50 text-slate-300 hover:border-slate-600"
                  }`}
                >
                  <span className={`rounded-lg p-2 ${chosen ? "bg-white/20" : method.bg}`}>
                    <Icon size={18} className={chosen ? "text-white" : method.color} />
                  </span>
                  {method.label}
                </button>
              );
            })}
          </div>
        </div>

        {/* What the amount is typed against stays beside the field: at 800 x 600 the body
            scrolls, and a focused field or a chosen method scrolls this group into sight. */}
        <div ref={settling} className="space-y-3">
          <div className="grid grid-cols-2 gap-3">
            <Tile name="Amount due (rounded)" value={`₹${figures.amountDue}`} testId="amount-due" />
            <Tile name="Change" value={`₹${Math.ceil(figures.changeDue)}`} testId="change-due" />
          </div>
          <label className="block space-y-2">
            <span className={label}>Amount received</span>
            <div className="flex items-center justify-center gap-2 rounded-xl border border-slate-700 bg-slate-800 px-4 py-3">
              <span className="text-2xl font-bold text-slate-400">₹</span>
              <input
                type="number"
                className="w-full bg-transparent text-center text-3xl font-bold text-slate-100 outline-none"
                value={amountReceivedText}
                onFocus={showSettling}
                onChange={(e) => setAmountReceivedText(e.target.value)}
              />
            </div>
          </label>
        </div>
      </div>

      {/* Beside the buttons, outside the scrolling body: a refusal is seen where it was asked. */}
      {errorText && (
        <div
          role="alert"
          className="mx-5 my-4 rounded-xl border border-red-500/20 bg-red-500/10 p-3 text-sm text-red-300"
        >
          {errorText}
        </div>
      )}
      <footer className="flex gap-3 border-t border-slate-800 p-5">
        <button
          onClick={onClose}
          disabled={processing}
          className="flex-1 rounded-xl bg-slate-800 py-3 text-sm font-bold uppercase tracking-wider text-slate-300 hover:bg-slate-700 disabled:opacity-40"
        >
          Cancel
        </button>
        <button
          onClick={onProcess}
          disabled={!canProcess(figures, amountReceivedText, processing)}
          className="flex flex-[2] items-center justify-center gap-2 rounded-xl bg-blue-600 py-3 text-sm font-bold uppercase tracking-wider text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-40"
        >
          {processing ? (
            <Spinner size={20} onButton />
          ) : (
            <>
              <Check size={18} />
              Process &amp; print bill
            </>
          )}
        </button>
      </footer>
    </ModalFrame>
  );
}

function CustomerField({
  Icon,
  name,
  type,
  placeholder,
  value,
  onChange,
}: {
  Icon: LucideIcon;
  name: string;
  type: "text" | "tel";
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="space-y-1">
      <span className={`flex items-center gap-1 ${label}`}>
        <Icon size={14} />
        {name}
      </span>
      <input
        type={type}
        className={field}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

function Row({ name, value, className = "" }: { name: string; value: string; className?: string }) {
  return (
    <div className={`flex items-center justify-between ${className}`}>
      <span className="text-slate-400">{name}</span>
      <span>{value}</span>
    </div>
  );
}

function Tile({ name, value, testId }: { name: string; value: string; testId: string }) {
  return (
    <div className="rounded-xl border border-slate-800 bg-slate-950/60 p-3">
      <div className="text-xs font-bold uppercase tracking-wider text-slate-400">{name}</div>
      <div data-testid={testId} className="text-xl font-bold">
        {value}
      </div>
    </div>
  );
}
