// The lines already confirmed for the table or order, with removal while the cart is open.
import { Trash2 } from "lucide-react";
import type { BillLine } from "../../types";
import { plainNumber } from "./format";

export interface ConfirmedLinesProps {
  lines: BillLine[];
  locked: boolean;
  onRemove: (line: BillLine) => void;
}

export function ConfirmedLines({ lines, locked, onRemove }: ConfirmedLinesProps) {
  if (lines.length === 0) return null;
  return (
    <section className="mb-6">
      <h3 className="mb-3 flex items-center gap-2 text-xs font-bold uppercase tracking-wider text-[var(--text-muted)]">
        <span className="h-2 w-2 animate-pulse rounded-full bg-blue-500" />
        {locked ? "Order" : "Confirmed Items"}
      </h3>
      <ul className="space-y-2">
        {lines.map((line, index) => (
          <li
            key={`${line.order_id}-${line.order_item_id}-${index}`}
            data-testid="confirmed-line"
            className="group flex items-center justify-between rounded-xl border border-[var(--border-main)] bg-[var(--bg-main)] px-3 py-2"
          >
            <div className="min-w-0">
              <div className="truncate text-sm font-semibold">{line.item_name}</div>
              <div className="text-xs text-[var(--text-muted)]">
                Qty: {plainNumber(line.quantity)}
              </div>
            </div>
            <div className="flex items-center gap-2">
              <span className="text-sm font-bold">₹{plainNumber(line.subtotal)}</span>
              {!locked && (
                <button
                  aria-label={`Remove ${line.item_name}`}
                  onClick={() => onRemove(line)}
                  className="rounded-lg p-1 text-red-400 opacity-0 transition-opacity hover:bg-red-500/10 group-hover:opacity-100"
                >
                  <Trash2 size={16} />
                </button>
              )}
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
