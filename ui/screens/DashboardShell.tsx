// The signed-in frame: sidebar with the five tabs and logout, the animated tab area, payment dialog.
import { useCallback, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import {
  ChartColumn,
  ClipboardList,
  LayoutGrid,
  LogOut,
  Settings,
  Utensils,
  type LucideIcon,
} from "lucide-react";
import { useAuth } from "../server/auth";
import { useSync } from "../server/sync";
import type { Bill } from "../types";
import { ManageMenu } from "./manage/ManageMenu";
import { ManageTables } from "./manage/ManageTables";
import { PaymentModal } from "./payment/PaymentModal";
import { SettingsScreen } from "./SettingsScreen";
import { TodaySummary } from "./summary/TodaySummary";
import { TablesBoard } from "./TablesBoard";
import type { BoardTable } from "./tables/tableList";
import { useTablesBoard } from "./tables/useTablesBoard";

export type DashboardTab = "tables" | "summary" | "manage_tables" | "manage_menu" | "settings";

export interface SelectedTable {
  id: number;
  name: string | null;
}

interface DashboardShellProps {
  onSelectTable(table: SelectedTable): void;
  onSelectTakeawayDelivery(kind: "takeaway" | "delivery"): void;
}

const TABS: readonly { id: DashboardTab; label: string; icon: LucideIcon }[] = [
  { id: "tables", label: "Tables", icon: LayoutGrid },
  { id: "summary", label: "Today Summary", icon: ChartColumn },
  { id: "manage_tables", label: "Manage Tables", icon: ClipboardList },
  { id: "manage_menu", label: "Manage Menu", icon: Utensils },
  { id: "settings", label: "Settings", icon: Settings },
];

export function DashboardShell({ onSelectTable, onSelectTakeawayDelivery }: DashboardShellProps) {
  const { user, logout } = useAuth();
  const { syncData, syncing } = useSync();
  const [activeTab, setActiveTab] = useState<DashboardTab>("tables");
  const [bill, setBill] = useState<Bill | null>(null);
  const board = useTablesBoard(syncData, setBill);

  const closePayment = useCallback(() => setBill(null), []);
  const selectTable = useCallback(
    (table: BoardTable) => onSelectTable({ id: table.id, name: table.name }),
    [onSelectTable],
  );
  const paymentDone = useCallback(async () => {
    setBill(null);
    await board.reloadAfterPayment();
  }, [board]);

  const name = typeof user?.name === "string" ? user.name : "";
  const role = typeof user?.role === "string" && user.role !== "" ? user.role : "Cashier";
  const avatar = name !== "" ? Array.from(name)[0] : "C";

  const content = () => {
    switch (activeTab) {
      case "tables":
        return (
          <TablesBoard
            board={board}
            syncing={syncing}
            onSelectTable={selectTable}
            onSelectTakeawayDelivery={onSelectTakeawayDelivery}
          />
        );
      case "summary":
        return <TodaySummary />;
      case "manage_tables":
        return <ManageTables />;
      case "manage_menu":
        return <ManageMenu />;
      case "settings":
        return <SettingsScreen />;
    }
  };

  return (
    <div className="flex h-screen w-full overflow-hidden bg-[var(--bg-main)] text-[var(--text-main)] transition-colors duration-300">
      <aside className="flex h-full w-64 shrink-0 flex-col border-r border-[var(--border-main)] bg-[var(--bg-sidebar)] transition-colors duration-300">
        <div className="px-6 pb-6 pt-8">
          <div className="flex items-center gap-2">
            <Utensils size={24} className="text-blue-500" />
            <span className="text-xl font-bold">Pelmora Till</span>
          </div>
          <div className="mt-1 text-xs font-black uppercase tracking-widest text-[var(--text-muted)]">
            {role}
          </div>
        </div>
        <nav className="flex-1 space-y-1 px-3">
          {TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              aria-current={activeTab === id ? "page" : undefined}
              onClick={() => setActiveTab(id)}
              className={`flex w-full items-center gap-3 rounded-xl px-4 py-3 text-sm font-semibold transition-colors ${
                activeTab === id
                  ? "bg-blue-600 text-white shadow-lg shadow-blue-600/20"
                  : "text-[var(--text-muted)] hover:bg-white/5 hover:text-[var(--text-main)]"
              }`}
            >
              <Icon size={18} />
              {label}
            </button>
          ))}
        </nav>
        <div className="border-t border-[var(--border-main)] p-4">
          <div className="flex items-center gap-3 rounded-xl bg-[var(--bg-main)] p-3">
            <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-blue-600 font-bold text-white">
              {avatar}
            </div>
            <span data-testid="user-name" className="truncate text-sm font-semibold">
              {name}
            </span>
          </div>
          <button
            type="button"
            onClick={logout}
            className="mt-2 flex w-full items-center gap-3 rounded-xl px-4 py-2.5 text-sm font-semibold text-red-500 transition-colors hover:bg-red-500/10 light:text-red-700"
          >
            <LogOut size={18} />
            Logout
          </button>
        </div>
      </aside>

      <main className="h-full min-w-0 flex-1 overflow-hidden">
        <AnimatePresence mode="wait">
          {/* Each tab scrolls in its own area, so a tab opens at its top, not where the last one
              was left. */}
          <motion.div
            key={activeTab}
            data-testid="tab-area"
            initial={{ opacity: 0, y: 10 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -10 }}
            transition={{ duration: 0.2 }}
            className="h-full overflow-y-auto p-8"
          >
            {content()}
          </motion.div>
        </AnimatePresence>
      </main>

      {bill && (
        <PaymentModal
          orderData={bill}
          offlineMode={bill.offline === true}
          tableId={bill.table?.id}
          onClose={closePayment}
          onSuccess={paymentDone}
        />
      )}
    </div>
  );
}
