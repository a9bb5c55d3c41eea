// Order-taking screen: menu, cart, running bill and the way to payment.
import { Clock, CreditCard, Plus, Printer, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ORDER_TYPE_LABELS } from "../../bills/printedTexts";
import { UnprintedKots } from "../common/UnprintedKots";
import type {
  BillLine,
  BillingMode,
  CachedMenuItem,
  CartLine,
  Category,
  MenuItem,
  Variant,
} from "../../types";
import { PaymentModal } from "../payment/PaymentModal";
import {
  batchKey,
  clearInFlight,
  deleteBillLine,
  markInFlight,
  newLocalId,
  NO_NETWORK_TEXT,
  orderBillClosed,
  orderSettled,
  orderTypeFor,
  submitBatch,
} from "../../money";
import { REMOVE_FAILED_TEXT, PRINT_FAILED_TEXT, printBill } from "./billActions";
import { addLine, cartTotal, changeQuantity, needsVariant, setNote, visibleItems } from "./cart";
import { CartSection } from "./CartSection";
import { ConfirmedLines } from "./ConfirmedLines";
import { groupedNumber } from "./format";
import { watchMenu } from "./menuLoad";
import { MenuColumn } from "./MenuColumn";
import { runningTotalOf, useRunningBill } from "./useRunningBill";
import { VariantPicker } from "./VariantPicker";

export const ORDER_FAILED_TEXT = "Could not place order. Check your connection and try again.";
export const orderNotSavedText = (reason: string) =>
  `This order was not saved. ${reason} Nothing went to the kitchen or the server; the cart is kept.`;
export const ORDER_IN_DOUBT_TEXT =
  "The server did not answer in time, so this order may have been placed. Check with the kitchen before you confirm it again.";

export const ORDER_ALREADY_PAID_TEXT = "This order has been paid already.";

export interface BillingScreenProps {
  mode: BillingMode;
  tableId?: number;
  tableName: string;
  /** An order this till placed before a restart: the screen opens locked on it. */
  placedOrderId?: number;
  onBack: () => void;
}

function logReloadFailure(err: unknown) {
  console.error("Failed to load bill:", err);
}

export function BillingScreen({
  mode,
  tableId,
  tableName,
  placedOrderId,
  onBack,
}: BillingScreenProps) {
  const [categories, setCategories] = useState<Category[]>([]);
  const [items, setItems] = useState<CachedMenuItem[]>([]);
  const [selectedCategoryId, setSelectedCategoryId] = useState<number | null>(null);
  const [searchText, setSearchText] = useState("");
  const [cart, setCart] = useState<CartLine[]>([]);
  const [serverOrderId, setServerOrderId] = useState<number | null>(placedOrderId ?? null);
  const [pickerItem, setPickerItem] = useState<MenuItem | null>(null);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [orderInDoubt, setOrderInDoubt] = useState(false);
  const [notSavedReason, setNotSavedReason] = useState<string | null>(null);
  // The batch last confirmed here: a takeaway or delivery screen stays on it, and tells its own
  // unprinted ticket only (the board tells them all).
  const [lastBatch, setLastBatch] = useState<string | null>(null);
  const { bill, billOffline, setBillOffline, reloadBill } = useRunningBill({
    mode,
    tableId,
    tableName,
    serverOrderId,
  });
  // One confirmation at a time: a second press while a batch is under way would send it twice.
  const confirming = useRef(false);
  // A takeaway or delivery screen places one order: every try sends the same batch id, so after
  // a lost reply the server answers with the order it made and never makes a second one.
  const orderBatchId = useRef<string | null>(null);
  const orderBatchCart = useRef<string | null>(null);
  // The screen holds its batch while it is open, so a failed try is withdrawn from the server
  // only once the cashier can no longer try again. A changed cart is another batch: the server
  // would answer the old id with the old cart's order.
  const screenBatchId = (sent: CartLine[]) => {
    const key = batchKey(sent);
    if (orderBatchId.current !== null && orderBatchCart.current !== key) {
      clearInFlight(orderBatchId.current);
      orderBatchId.current = null;
    }
    if (orderBatchId.current === null) {
      orderBatchId.current = newLocalId();
      orderBatchCart.current = key;
      markInFlight(orderBatchId.current);
    }
    return orderBatchId.current;
  };
  useEffect(
    () => () => {
      if (orderBatchId.current !== null) clearInFlight(orderBatchId.current);
    },
    [],
  );

  const cartLocked = mode !== "table" && serverOrderId !== null;
  const total = cartTotal(cart);
  const runningTotal = runningTotalOf(bill);
  const orderTypeLabel = ORDER_TYPE_LABELS[orderTypeFor(mode)];

  useEffect(
    () =>
      watchMenu((menu) => {
        setCategories(menu.categories);
        setItems(menu.items);
      }),
    [],
  );

  const addToCart = (item: MenuItem, variant?: Variant) => {
    if (cartLocked) return;
    if (needsVariant(item, variant)) {
      setPickerItem(item);
      return;
    }
    setCart((current) => addLine(current, item, variant));
    setPickerItem(null);
  };

  const changeCartQuantity = (cartKey: string, change: number) => {
    if (cartLocked) return;
    setCart((current) => changeQuantity(current, cartKey, change));
  };

  const setCartNote = (cartKey: string, text: string) => {
    setCart((current) => setNote(current, cartKey, text));
  };

  const placeOrder = async () => {
    if (confirming.current || cart.length === 0) return;
    confirming.current = true;
    try {
      const localId = mode === "table" ? newLocalId() : screenBatchId(cart);
      const outcome = await submitBatch({ mode, tableId, tableName, cart, localId });
      setLastBatch(localId);
      setOrderInDoubt(outcome.kind === "in-doubt");
      setNotSavedReason(outcome.kind === "not-saved" ? outcome.reason : null);
      if (outcome.kind === "no-network") {
        window.alert(NO_NETWORK_TEXT);
      } else if (outcome.kind === "accepted") {
        setCart([]);
        if (mode === "table") {
          await reloadBill().catch(logReloadFailure);
          onBack();
        } else {
          setServerOrderId(outcome.serverOrderId);
        }
      } else if (outcome.kind === "queued") {
        setCart([]);
        setBillOffline(true);
        await reloadBill().catch(logReloadFailure);
        onBack();
      } else if (outcome.kind === "failed") {
        // The cart stays, so trying again sends the same batch.
        window.alert(ORDER_FAILED_TEXT);
      }
    } finally {
      confirming.current = false;
    }
  };

  const removeBillLine = async (line: BillLine) => {
    if (!window.confirm(`Remove ${line.item_name}?`)) return;
    try {
      await deleteBillLine(line);
    } catch {
      window.alert(REMOVE_FAILED_TEXT);
      return;
    }
    reloadBill().catch(logReloadFailure);
  };

  const onPrintBill = async () => {
    const printed = await printBill({ bill, billOffline, serverOrderId, tableId });
    if (!printed) window.alert(PRINT_FAILED_TEXT);
  };

  // A resumed order that the server shows closed was paid already, by a reply this till lost.
  useEffect(() => {
    if (placedOrderId === undefined || !orderBillClosed(bill)) return;
    void orderSettled(placedOrderId).then(() => {
      window.alert(ORDER_ALREADY_PAID_TEXT);
      onBack();
    });
  }, [bill, placedOrderId, onBack]);

  const onPaymentSuccess = useCallback(
    async (change: number) => {
      setPaymentOpen(false);
      window.alert(`Payment successful! Change to return: ₹${Math.ceil(change) || 0}`);
      await reloadBill().catch(logReloadFailure);
      onBack();
    },
    [reloadBill, onBack],
  );

  // A payment that failed here may still have been applied (its reply lost): the bill is read
  // again, so a settled table no longer shows as owed.
  const closePayment = () => {
    setPaymentOpen(false);
    reloadBill().catch(logReloadFailure);
  };

  const subtitle = cartLocked
    ? "KOT sent — pay to complete"
    : mode === "table"
      ? "Table order"
      : orderTypeLabel;

  return (
    <div className="flex h-screen w-full overflow-hidden bg-[var(--bg-main)] text-[var(--text-main)]">
      {!cartLocked && (
        <MenuColumn
          categories={categories}
          items={visibleItems(items, selectedCategoryId, searchText)}
          selectedCategoryId={selectedCategoryId}
          searchText={searchText}
          showOffline={mode === "table" && billOffline}
          onBack={onBack}
          onSearch={setSearchText}
          onSelectCategory={setSelectedCategoryId}
          onAdd={(item) => addToCart(item)}
        />
      )}
      <aside
        className={`flex h-full flex-col border-[var(--border-main)] bg-[var(--bg-sidebar)] ${
          cartLocked ? "mx-auto w-full max-w-2xl border-x" : "w-[400px] shrink-0 border-l"
        }`}
      >
        <header className="border-b border-[var(--border-main)] p-5">
          <div className="flex items-start justify-between gap-3">
            <div className="min-w-0">
              <h2 className="truncate text-xl font-bold uppercase tracking-wide">{tableName}</h2>
              <p className="mt-1 flex items-center gap-1 text-xs uppercase tracking-wider text-[var(--text-muted)]">
                <Clock size={12} />
                {subtitle}
              </p>
            </div>
            <div className="flex flex-col items-end gap-1">
              <span className="whitespace-nowrap text-sm font-bold">
                Running: ₹{groupedNumber(runningTotal)}
              </span>
              {runningTotal > 0 ? (
                <span className="rounded-full bg-red-500/15 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wider text-red-400 light:text-red-700">
                  {cartLocked ? "Awaiting pay" : "Open"}
                </span>
              ) : (
                <span className="rounded-full bg-green-500/15 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wider text-green-400 light:text-green-800">
                  Empty
                </span>
              )}
            </div>
          </div>
          {orderInDoubt && (
            <p
              role="status"
              data-notice="order-in-doubt"
              className="mt-3 rounded-xl border border-amber-500/40 bg-amber-500/10 p-3 text-xs text-amber-400 light:text-amber-800"
            >
              {ORDER_IN_DOUBT_TEXT}
            </p>
          )}
          {notSavedReason !== null && (
            <p
              role="alert"
              data-notice="order-not-saved"
              className="mt-3 break-words rounded-xl border border-red-500/40 bg-red-500/10 p-3 text-xs text-red-300 light:text-red-800"
            >
              {orderNotSavedText(notSavedReason)}
            </p>
          )}
          <UnprintedKots className="mt-3" batch={lastBatch} />
          {cartLocked && (
            <p className="mt-3 rounded-xl bg-amber-500/10 p-3 text-xs text-amber-400 light:text-amber-800">
              {`Items are locked for this ${orderTypeLabel}. Print KOT was sent — use Pay for the final bill.`}
            </p>
          )}
        </header>
        <div className="flex-1 overflow-y-auto p-5">
          <ConfirmedLines
            lines={bill?.line_items ?? []}
            locked={cartLocked}
            onRemove={removeBillLine}
          />
          {!cartLocked && (
            <CartSection
              cart={cart}
              onChangeQuantity={changeCartQuantity}
              onSetNote={setCartNote}
            />
          )}
        </div>
        <footer className="space-y-3 border-t border-[var(--border-main)] p-5">
          {!cartLocked && (
            <>
              <div className="flex items-end justify-between">
                <div>
                  <div className="text-xs uppercase tracking-wider text-[var(--text-muted)]">
                    Total to add
                  </div>
                  <div className="text-2xl font-bold">₹{groupedNumber(total)}</div>
                </div>
                {total > 0 && (
                  <button
                    onClick={() => setCart([])}
                    className="flex items-center gap-1 rounded-lg px-3 py-2 text-xs font-bold uppercase tracking-wider text-red-400 hover:bg-red-500/10 light:text-red-700"
                  >
                    <X size={14} />
                    Clear
                  </button>
                )}
              </div>
              <button
                onClick={placeOrder}
                disabled={total === 0}
                className="flex w-full items-center justify-center gap-2 rounded-xl bg-blue-600 py-3 text-sm font-bold uppercase tracking-wider text-white transition-colors hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-40"
              >
                <Plus size={18} />
                Confirm order &amp; KOT
              </button>
            </>
          )}
          <div className="grid grid-cols-2 gap-3">
            <button
              onClick={onPrintBill}
              disabled={runningTotal === 0}
              className="flex items-center justify-center gap-2 rounded-xl border border-[var(--border-main)] py-3 text-sm font-bold uppercase tracking-wider transition-colors hover:bg-white/5 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <Printer size={16} />
              Bill
            </button>
            <button
              onClick={() => setPaymentOpen(true)}
              disabled={runningTotal === 0}
              className="flex items-center justify-center gap-2 rounded-xl bg-green-700 py-3 text-sm font-bold uppercase tracking-wider text-white transition-colors hover:bg-green-800 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <CreditCard size={16} />
              Pay
            </button>
          </div>
        </footer>
      </aside>
      <VariantPicker
        item={pickerItem}
        onClose={() => setPickerItem(null)}
        onSelect={(variant) => pickerItem && addToCart(pickerItem, variant)}
      />
      {paymentOpen && bill && (
        <PaymentModal
          orderData={bill}
          offlineMode={mode === "table" ? billOffline : false}
          tableId={tableId}
          paymentTarget={mode !== "table" && serverOrderId !== null ? "order" : "table"}
          orderId={serverOrderId ?? undefined}
          onClose={closePayment}
          onSuccess={onPaymentSuccess}
        />
      )}
    </div>
  );
}
