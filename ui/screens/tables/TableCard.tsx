// One table card: status, capacity, number, name, running total and the "Final bill" button.
import { memo } from "react";
import { motion } from "motion/react";
import { Printer, Users, Utensils } from "lucide-react";
import { CARD_FIELDS, formatRunningTotal, type BoardTable } from "./tableList";

interface TableCardProps {
  table: BoardTable;
  /** The card's place in the shown list: the card glides only when it changes. */
  position: number;
  /** Whether the card glides to its new place when the list changes. */
  glide: boolean;
  loadingBill: boolean;
  onSelect(table: BoardTable): void;
  onFinalBill(table: BoardTable): unknown;
}

/**
 * The glow is a 20 % tint disc of 128 px blurred by 64 px; the same falloff drawn as a gradient
 * (radius 224 px, centred where the disc was) needs no filter pass on every repaint.
 */
function glow(rgb: string): string {
  const alphas = [0.079, 0.071, 0.053, 0.033, 0.016, 0.007, 0.002];
  const stops = alphas.map((a, i) => `rgba(${rgb}, ${a}) ${((i * 100) / 7).toFixed(1)}%`);
  return `radial-gradient(circle closest-side, ${stops.join(", ")}, rgba(${rgb}, 0) 100%)`;
}

const TONES = {
  occupied: {
    card: "border-red-500/30 bg-red-500/10",
    pill: "bg-red-500/20 text-red-400 light:text-red-800",
    glow: glow("239, 68, 68"),
  },
  free: {
    card: "border-emerald-500/30 bg-emerald-500/10",
    pill: "bg-emerald-500/20 text-emerald-400 light:text-emerald-800",
    glow: glow("16, 185, 129"),
  },
};

// A reload replaces every entry, mostly with equal ones: a card redraws only when what it
// shows changed.
function sameCard(before: TableCardProps, after: TableCardProps): boolean {
  return (
    before.position === after.position &&
    before.glide === after.glide &&
    before.loadingBill === after.loadingBill &&
    before.onSelect === after.onSelect &&
    before.onFinalBill === after.onFinalBill &&
    CARD_FIELDS.every((field) => Object.is(before.table[field], after.table[field]))
  );
}

export const TableCard = memo(function TableCard({
  table,
  position,
  glide,
  loadingBill,
  onSelect,
  onFinalBill,
}: TableCardProps) {
  const tone = table.status === "occupied" ? TONES.occupied : TONES.free;
  const billEnabled = table.has_orders && !loadingBill;
  return (
    <motion.div
      layout={glide}
      layoutDependency={position}
      whileHover={{ scale: 1.02 }}
      data-testid="table-card"
      className={`relative flex min-h-[200px] flex-col overflow-hidden rounded-3xl border transition-colors ${tone.card}`}
    >
      <div
        className="pointer-events-none absolute -bottom-[200px] -right-[200px] h-[448px] w-[448px]"
        style={{ background: tone.glow }}
      />
      <button
        type="button"
        onClick={() => onSelect(table)}
        className="relative flex flex-1 flex-col p-5 text-left"
      >
        <div className="flex w-full items-center justify-between">
          <span
            className={`rounded-full px-2.5 py-1 text-[10px] font-black uppercase tracking-widest ${tone.pill}`}
          >
            {table.status}
          </span>
          <span className="flex items-center gap-1 text-sm text-[var(--text-muted)]">
            <Users size={14} />
            {table.capacity}
          </span>
        </div>
        <div className="mt-4 text-4xl font-bold text-[var(--text-main)]">{table.table_number}</div>
        <div className="w-full truncate text-sm text-[var(--text-muted)]">{table.name}</div>
        <div className="mt-auto pt-4">
          {table.has_orders ? (
            <span className="flex items-center gap-1.5 font-bold text-red-500 light:text-red-700">
              <Utensils size={16} />
              {formatRunningTotal(table.running_total)}
            </span>
          ) : (
            <span className="text-xs font-bold uppercase tracking-widest text-[var(--text-muted)]">
              Available
            </span>
          )}
        </div>
      </button>
      <div className="relative border-t border-[var(--border-main)] px-5 py-3">
        <button
          type="button"
          disabled={!billEnabled}
          onClick={(event) => {
            event.stopPropagation();
            onFinalBill(table);
          }}
          className={`flex items-center gap-1.5 text-xs font-black uppercase tracking-wider text-[var(--text-main)] transition-colors ${
            billEnabled
              ? "hover:text-blue-500 light:hover:text-blue-700"
              : "cursor-not-allowed opacity-40"
          }`}
        >
          <Printer size={14} />
          {loadingBill ? "Loading…" : "Final bill"}
        </button>
      </div>
    </motion.div>
  );
}, sameCard);
