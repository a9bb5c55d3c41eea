// The four figure cards of today's summary.
import type { LucideIcon } from "lucide-react";
import { Banknote, Clock, CreditCard, TrendingUp } from "lucide-react";
import { motion } from "motion/react";
import type { TodaySummaryData } from "../../types";
import { formatFigure, formatTurnaround } from "./summaryRecord";

interface FigureCard {
  label: string;
  value: string;
  Icon: LucideIcon;
  tint: string;
}

export function SummaryCards({
  record,
  offline,
}: {
  record: TodaySummaryData | null;
  offline: boolean;
}) {
  const cards: FigureCard[] = [
    {
      label: offline ? "Unsynced (local)" : "Total Sale",
      value: formatFigure(record?.today_total_sale),
      Icon: TrendingUp,
      tint: "bg-green-500/10 text-green-500",
    },
    {
      label: "Cash in Drawer",
      value: formatFigure(record?.cash_in_drawer),
      Icon: Banknote,
      tint: "bg-blue-500/10 text-blue-500",
    },
    {
      label: "Non-Cash",
      value: formatFigure(record?.non_cash_payments),
      Icon: CreditCard,
      tint: "bg-purple-500/10 text-purple-500",
    },
    {
      label: "Avg. Turnaround",
      value: formatTurnaround(record?.table_turnaround_avg_minutes),
      Icon: Clock,
      tint: "bg-orange-500/10 text-orange-500",
    },
  ];
  return (
    <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-4">
      {cards.map(({ label, value, Icon, tint }, index) => (
        <motion.div
          key={index}
          initial={{ opacity: 0, y: 20 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ delay: index * 0.1 }}
          className="glass-card rounded-3xl p-6"
        >
          <div className={`mb-4 flex h-12 w-12 items-center justify-center rounded-2xl ${tint}`}>
            <Icon size={24} />
          </div>
          <p className="text-[10px] font-black uppercase tracking-widest text-[var(--text-muted)]">
            {label}
          </p>
          <p className="mt-1 text-2xl font-black text-[var(--text-main)]">{value}</p>
        </motion.div>
      ))}
    </div>
  );
}
