// The Tables tab: table cards with running totals, search, synchronisation and order entry.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { Cloud, CloudOff, LayoutGrid, RefreshCw, Search, ShoppingBag, Truck } from "lucide-react";
import { DatabaseDamageNotice } from "./common/DatabaseDamageNotice";
import { UnprintedKots } from "./common/UnprintedKots";
import { LoadingBlock } from "./common/Spinner";
import { TableGrid } from "./tables/TableGrid";
import { filterTables, type BoardTable } from "./tables/tableList";
import { RELOAD_INTERVAL_MS, type TablesBoardState } from "./tables/useTablesBoard";

interface TablesBoardProps {
  board: TablesBoardState;
  syncing: boolean;
  onSelectTable(table: BoardTable): void;
  onSelectTakeawayDelivery(kind: "takeaway" | "delivery"): void;
}

const NEW_ORDER_BUTTONS = [
  {
    kind: "takeaway",
    Icon: ShoppingBag,
    text: "Takeaway order",
    tone: "bg-amber-500/10 text-amber-400 hover:bg-amber-500/20 light:text-amber-800",
  },
  {
    kind: "delivery",
    Icon: Truck,
    text: "Delivery order",
    tone: "bg-violet-500/10 text-violet-400 hover:bg-violet-500/20 light:text-violet-700",
  },
] as const;

function SyncButton({
  label,
  syncing,
  onPress,
}: {
  label: string;
  syncing: boolean;
  onPress(): void;
}) {
  return (
    <button
      type="button"
      disabled={syncing}
      onClick={onPress}
      className="mt-6 inline-flex items-center gap-2 rounded-xl bg-blue-600 px-5 py-2.5 text-sm font-bold uppercase tracking-wider text-white transition-colors hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-60"
    >
      <RefreshCw size={16} className={syncing ? "animate-spin" : ""} />
      {syncing ? "Syncing..." : label}
    </button>
  );
}

function SyncPill({ syncing }: { syncing: boolean }) {
  return syncing ? (
    <span className="flex items-center gap-1.5 rounded-full bg-blue-500/10 px-3 py-1.5 text-xs font-bold uppercase tracking-wider text-blue-400 light:text-blue-700">
      <RefreshCw size={14} className="animate-spin" /> Syncing...
    </span>
  ) : (
    <span className="flex items-center gap-1.5 rounded-full bg-emerald-500/10 px-3 py-1.5 text-xs font-bold uppercase tracking-wider text-emerald-400 light:text-emerald-800">
      <Cloud size={14} /> Connected
    </span>
  );
}

export function TablesBoard({
  board,
  syncing,
  onSelectTable,
  onSelectTakeawayDelivery,
}: TablesBoardProps) {
  const { loadTables, requestSync } = board;
  const active = useRef(false);
  const shown = useMemo(
    () => filterTables(board.tables, board.search),
    [board.tables, board.search],
  );

  // Mounted exactly while the tab is active. Cleared in the commit that takes the board away:
  // the cleanup of a passive effect runs a moment later, and a synchronisation ending between
  // the two would still load.
  useLayoutEffect(() => {
    active.current = true;
    return () => {
      active.current = false;
    };
  }, []);

  // Load at once, then on every tick until left.
  useEffect(() => {
    void loadTables();
    const timer = setInterval(() => void loadTables(), RELOAD_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [loadTables]);

  // A synchronisation started here is followed by a load while the tab is still shown: it shows
  // the outcome and ends the refresh button's spinning at once, not at the next tick.
  const refresh = useCallback(() => {
    void requestSync().then(() => {
      if (active.current) return loadTables();
    });
  }, [requestSync, loadTables]);

  const spinning = board.refreshing || syncing;

  let body;
  if (board.firstLoad) {
    body = <LoadingBlock label="Loading tables..." />;
  } else if (board.error) {
    body = (
      <div className="flex flex-col items-center py-20 text-center">
        <CloudOff size={48} className="text-[var(--text-muted)]" />
        <h2 className="mt-4 text-xl font-bold text-[var(--text-main)]">No Data Available</h2>
        <p className="mt-2 max-w-md text-sm text-[var(--text-muted)]">{board.error}</p>
        <SyncButton label="Sync Data Now" syncing={syncing} onPress={refresh} />
      </div>
    );
  } else if (shown.length === 0) {
    body = (
      <div className="flex flex-col items-center py-20 text-center">
        <LayoutGrid size={48} className="text-[var(--text-muted)]" />
        <h2 className="mt-4 text-xl font-bold text-[var(--text-main)]">No Tables Found</h2>
        {board.search !== "" ? (
          <p className="mt-2 text-sm text-[var(--text-muted)]">Try a different search.</p>
        ) : (
          <>
            <p className="mt-2 text-sm text-[var(--text-muted)]">
              Sync data to load tables from the server.
            </p>
            <SyncButton label="Sync Now" syncing={syncing} onPress={refresh} />
          </>
        )}
      </div>
    );
  } else {
    body = (
      <TableGrid
        tables={shown}
        loadingBillId={board.loadingBillId}
        onSelect={onSelectTable}
        onFinalBill={board.openFinalBill}
      />
    );
  }

  return (
    <div className="mx-auto w-full max-w-screen-xl">
      <header className="mb-8 flex flex-col gap-4 lg:flex-row lg:items-center lg:justify-between">
        <div>
          <h1 className="text-3xl font-black uppercase tracking-wider text-[var(--text-main)]">
            Tables
          </h1>
          <p className="mt-1 text-sm text-[var(--text-muted)]">
            Tap a table for dine-in, or start takeaway / delivery (one batch → KOT → pay).
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-3 lg:justify-end">
          {NEW_ORDER_BUTTONS.map(({ kind, Icon, text, tone }) => (
            <button
              key={kind}
              type="button"
              onClick={() => onSelectTakeawayDelivery(kind)}
              className={`flex items-center gap-1.5 rounded-xl px-3 py-2 text-xs font-black uppercase tracking-wider transition-colors ${tone}`}
            >
              <Icon size={16} /> {text}
            </button>
          ))}
          <SyncPill syncing={syncing} />
          <div className="relative w-64">
            <Search
              size={16}
              className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-[var(--text-muted)]"
            />
            <input
              type="text"
              value={board.search}
              onChange={(event) => board.setSearch(event.target.value)}
              placeholder="Search tables..."
              className="w-full rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] py-2 pl-9 pr-3 text-sm text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600"
            />
          </div>
          <button
            type="button"
            aria-label="Refresh"
            disabled={syncing}
            onClick={refresh}
            className="rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] p-2.5 text-[var(--text-muted)] transition-colors hover:text-[var(--text-main)] disabled:cursor-not-allowed"
          >
            <RefreshCw size={18} className={spinning ? "animate-spin text-blue-500" : ""} />
          </button>
        </div>
      </header>
      <DatabaseDamageNotice className="mb-6" />
      <UnprintedKots className="mb-6" />
      {body}
    </div>
  );
}
