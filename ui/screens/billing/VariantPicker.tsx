// Dialog offering the variants of one menu item.
import { Check } from "lucide-react";
import type { MenuItem, Variant } from "../../types";
import { ModalCloseButton, ModalFrame } from "../common/ModalFrame";
import { plainNumber } from "./format";

export interface VariantPickerProps {
  item: MenuItem | null;
  onClose: () => void;
  onSelect: (variant: Variant) => void;
}

export function VariantPicker({ item, onClose, onSelect }: VariantPickerProps) {
  if (!item) return null;
  return (
    <ModalFrame
      label={item.name}
      backdropTestId="variant-backdrop"
      panelClass="max-w-md border border-[var(--border-main)] bg-[var(--bg-sidebar)] text-[var(--text-main)]"
      onClose={onClose}
    >
      <div className="flex items-start justify-between border-b border-[var(--border-main)] p-5">
        <div>
          <h3 className="text-lg font-bold uppercase tracking-wide">{item.name}</h3>
          <p className="text-sm text-[var(--text-muted)]">Select a variant to add to order</p>
        </div>
        <ModalCloseButton tone="text-[var(--text-muted)] transition-colors" onClose={onClose} />
      </div>
      <div className="max-h-[60vh] space-y-2 overflow-y-auto p-4">
        {(item.variants ?? []).map((variant) => (
          <button
            key={variant.id}
            onClick={() => onSelect(variant)}
            className="group flex w-full items-center justify-between rounded-xl border border-[var(--border-main)] bg-[var(--bg-main)] p-4 text-left transition-colors hover:border-blue-500/60"
          >
            <div>
              <div className="font-semibold">{variant.name}</div>
              <div className="text-xs text-[var(--text-muted)]">Available</div>
            </div>
            <div className="flex items-center gap-3">
              <span className="font-bold text-blue-400 light:text-blue-700">
                ₹{plainNumber(variant.price)}
              </span>
              <span className="flex h-6 w-6 items-center justify-center rounded-full border border-[var(--border-main)] group-hover:border-blue-500 group-hover:bg-blue-600">
                <Check size={14} className="hidden text-white group-hover:block" />
              </span>
            </div>
          </button>
        ))}
      </div>
      <div className="border-t border-[var(--border-main)] p-4">
        <button
          onClick={onClose}
          className="w-full rounded-xl bg-[var(--bg-main)] py-3 text-sm font-bold uppercase tracking-wider text-[var(--text-muted)] transition-colors hover:text-[var(--text-main)]"
        >
          Cancel
        </button>
      </div>
    </ModalFrame>
  );
}
