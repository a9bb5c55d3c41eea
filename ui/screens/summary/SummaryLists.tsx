// The two lists of today's summary: recent bills and the day's KOTs.
import type { LucideIcon } from "lucide-react";
import { ChevronRight, ClipboardList, Receipt } from "lucide-react";
import type { ReactNode } from "react";
import type { SummaryKotRow, SummaryOrderRow } from "../../types";
import { IconSprite, SpriteIcon } from "../common/IconSprite";
import { WindowedRows } from "../common/WindowedRows";
import { kotTone, orderBadge, type KotTone } from "./summaryRecord";

const CHIP_TONES: Record<KotTone, string> = {
  ordered: "bg-blue-500/10 text-blue-400 light:text-blue-700",
  served: "bg-green-500/10 text-green-400 light:text-green-800",
  other: "text-[var(--text-muted)]",
};

const tileClass =
  "flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-[var(--border-main)] bg-[var(--bg-main)] text-[var(--text-main)]";
const subLineClass = "text-[10px] font-black uppercase text-[var(--text-muted)]";

const CHEVRON_ICON = "summary-chevron";
const RECEIPT_ICON = "summary-receipt";

/** The icons every row repeats, drawn once for both lists. */
export function SummaryRowIcons() {
  return <IconSprite icons={{ [CHEVRON_ICON]: ChevronRight, [RECEIPT_ICON]: Receipt }} />;
}

// A row is 72 px (16 px spacing around the 40 px tile) and the line under the one before it.
const ROW_HEIGHT = 73;
const BODY_HEIGHT = 400;

function ListSection<T extends { id: string | number }>({
  title,
  Icon,
  iconClass,
  rows,
  emptyText,
  renderRow,
}: {
  title: string;
  Icon: LucideIcon;
  iconClass: string;
  /** None before the first record: the body stays blank. */
  rows: readonly T[] | null;
  emptyText: string;
  renderRow(row: T): ReactNode;
}) {
  // The section stands on the page's flat background, where the glass's backdrop blur changes no
  // pixel; yet the web view would blur that backdrop again for every frame the list scrolls.
  return (
    <section className="glass-card overflow-hidden rounded-3xl ![backdrop-filter:none]">
      <div className="flex items-center gap-3 border-b border-[var(--border-main)] p-6">
        <Icon size={20} className={iconClass} />
        <h2 className="text-xl font-black uppercase text-[var(--text-main)]">{title}</h2>
      </div>
      {rows && rows.length === 0 ? (
        <div
          className="flex items-center justify-center italic text-[var(--text-muted)]"
          style={{ height: BODY_HEIGHT }}
        >
          {emptyText}
        </div>
      ) : (
        <WindowedRows
          rows={rows ?? []}
          rowKey={(row) => row.id}
          renderRow={renderRow}
          className="overflow-y-auto"
          height={BODY_HEIGHT}
          estimatedRowHeight={ROW_HEIGHT}
          dividerClass="border-t border-[var(--border-main)]"
        />
      )}
    </section>
  );
}

function StatusChip({ status }: { status: string }) {
  const tone = kotTone(status);
  return (
    <span
      data-tone={tone}
      className={`relative rounded-lg px-2 py-0.5 text-[10px] font-black uppercase tracking-widest ${CHIP_TONES[tone]}`}
    >
      {/* A tint of a theme variable: an opacity layer, since the web view lacks color-mix. */}
      {tone === "other" && (
        <span className="absolute inset-0 rounded-lg bg-[var(--text-muted)] opacity-10" />
      )}
      <span className="relative">{status}</span>
    </span>
  );
}

function Chevron() {
  return (
    <SpriteIcon
      id={CHEVRON_ICON}
      size={18}
      className="text-[var(--text-muted)] opacity-30 transition-colors group-hover:text-blue-500 group-hover:opacity-100"
    />
  );
}

const rowClass =
  "group flex cursor-pointer items-center justify-between gap-4 p-4 transition-colors hover:bg-white/5";

/** One line of a list: a square badge, a title over a sub-line, and what stands at the right. */
function SummaryRow({
  testId,
  badge,
  title,
  subLine,
  aside,
}: {
  testId: string;
  badge: ReactNode;
  title: ReactNode;
  subLine: ReactNode;
  aside: ReactNode;
}) {
  return (
    <div className={rowClass} data-testid={testId}>
      <div className="flex min-w-0 items-center gap-3">
        {badge}
        <div className="min-w-0">
          <p className="text-sm font-black uppercase text-[var(--text-main)]">{title}</p>
          <p className={subLineClass}>{subLine}</p>
        </div>
      </div>
      <div className="flex items-center gap-3">
        {aside}
        <Chevron />
      </div>
    </div>
  );
}

// Module-level, so that a row already drawn is not drawn again while the list scrolls.
function billRow(order: SummaryOrderRow) {
  return (
    <SummaryRow
      testId="bill-row"
      badge={<div className={`${tileClass} text-xs font-black`}>{orderBadge(order.order_no)}</div>}
      title={<>#{order.order_no}</>}
      subLine={
        <>
          {order.table_name} • {order.created_at_human}
        </>
      }
      aside={
        <div className="text-right">
          <p className="text-sm font-black text-green-400 light:text-green-800">
            ₹{String(order.grand_total)}
          </p>
          <p className="text-[10px] uppercase text-green-400 light:text-green-800">Paid</p>
        </div>
      }
    />
  );
}

function kotRow(kot: SummaryKotRow) {
  return (
    <SummaryRow
      testId="kot-row"
      badge={
        <div className={tileClass}>
          <SpriteIcon id={RECEIPT_ICON} size={18} />
        </div>
      }
      title={<>KOT #{kot.kot_number}</>}
      subLine={
        <>
          {kot.table_name} • {kot.items_count} items
        </>
      }
      aside={
        <div className="flex flex-col items-end gap-1">
          <p className={subLineClass}>{kot.created_at_human}</p>
          <StatusChip status={kot.status} />
        </div>
      }
    />
  );
}

export function RecentBills({ orders }: { orders: SummaryOrderRow[] | null }) {
  return (
    <ListSection
      title="Recent Bills"
      Icon={Receipt}
      iconClass="text-blue-500"
      rows={orders}
      emptyText="No bills found for today"
      renderRow={billRow}
    />
  );
}

export function TodayKots({ kots }: { kots: SummaryKotRow[] | null }) {
  return (
    <ListSection
      title="Today's KOTs"
      Icon={ClipboardList}
      iconClass="text-purple-500"
      rows={kots}
      emptyText="No KOTs found for today"
      renderRow={kotRow}
    />
  );
}
