// The new items of the cart: name, unit price, kitchen note and quantity stepper per line.
import { Minus, Plus, ShoppingCart } from "lucide-react";
import type { CartLine } from "../../types";
import { plainNumber } from "./format";

export interface CartSectionProps {
  cart: CartLine[];
  onChangeQuantity: (cartKey: string, change: number) => void;
  onSetNote: (cartKey: string, note: string) => void;
}

export function CartSection({ cart, onChangeQuantity, onSetNote }: CartSectionProps) {
  return (
    <section>
      <h3 className="mb-3 text-xs font-bold uppercase tracking-wider text-[var(--text-muted)]">
        New Items
      </h3>
      {cart.length === 0 ? (
        <div className="flex flex-col items-center py-10 text-[var(--text-muted)]">
          <ShoppingCart size={32} aria-hidden className="opacity-50" />
          <span className="mt-2 text-sm">Empty Cart</span>
        </div>
      ) : (
        <ul className="space-y-3">
          {cart.map((line) => (
            <li key={line.cartKey} data-testid="cart-line" className="glass-card rounded-xl p-3">
              <div className="flex items-start justify-between gap-2">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm font-bold uppercase tracking-wide">
                    {line.name}
                  </div>
                  <div className="text-xs text-blue-400 light:text-blue-700">
                    ₹{plainNumber(line.price)}
                  </div>
                </div>
                <div className="flex items-center gap-2">
                  <button
                    aria-label={`Decrease ${line.name}`}
                    onClick={() => onChangeQuantity(line.cartKey, -1)}
                    className="rounded-lg bg-[var(--bg-main)] p-1 hover:text-red-400"
                  >
                    <Minus size={14} />
                  </button>
                  <span className="w-6 text-center text-sm font-bold">{line.quantity}</span>
                  <button
                    aria-label={`Increase ${line.name}`}
                    onClick={() => onChangeQuantity(line.cartKey, 1)}
                    className="rounded-lg bg-[var(--bg-main)] p-1 hover:text-green-400"
                  >
                    <Plus size={14} />
                  </button>
                </div>
              </div>
              <input
                type="text"
                value={line.note ?? ""}
                onChange={(e) => onSetNote(line.cartKey, e.target.value)}
                placeholder="Add instructions..."
                className="mt-2 w-full rounded-lg border border-[var(--border-main)] bg-[var(--bg-input)] px-2 py-1 text-xs text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600"
              />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
