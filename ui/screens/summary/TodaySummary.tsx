// The dashboard's summary tab: the day's figures, recent bills and KOTs, with a local fallback.
import { Clock } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { TodaySummaryData } from "../../types";
import { LoadingBlock } from "../common/Spinner";
import { SummaryCards } from "./SummaryCards";
import { RecentBills, SummaryRowIcons, TodayKots } from "./SummaryLists";
import { loadSummaryInto } from "./summaryLoader";

export function TodaySummary() {
  const [record, setRecord] = useState<TodaySummaryData | null>(null);
  const [loading, setLoading] = useState(true);
  const [offline, setOffline] = useState(false);
  const mounted = useRef(false);

  const loadSummary = useCallback(
    () =>
      loadSummaryInto({
        // A load that ends after the tab has closed changes nothing.
        showRecord: (next) => mounted.current && setRecord(next),
        setOffline: (next) => mounted.current && setOffline(next),
        finishLoading: () => mounted.current && setLoading(false),
      }).catch((err: unknown) => console.error(err)),
    [],
  );

  useEffect(() => {
    mounted.current = true;
    void loadSummary();
    const onOnline = () => {
      if (navigator.onLine) void loadSummary();
    };
    const onVisibilityChange = () => {
      if (document.visibilityState === "visible" && navigator.onLine) void loadSummary();
    };
    window.addEventListener("online", onOnline);
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      mounted.current = false;
      window.removeEventListener("online", onOnline);
      document.removeEventListener("visibilitychange", onVisibilityChange);
    };
  }, [loadSummary]);

  if (loading) return <LoadingBlock label="Loading today's summary..." />;

  // The server owes both lists; a missing one shows as empty.
  const orders = record ? (record.orders ?? []) : null;
  const kots = record ? (record.kots ?? []) : null;

  return (
    <div className="mx-auto max-w-7xl space-y-8">
      <div className="flex items-center justify-between gap-4">
        <div>
          <h1 className="text-3xl font-black uppercase tracking-tight text-[var(--text-main)]">
            Today&apos;s Summary
          </h1>
          <p className="text-[var(--text-muted)]">Performance and activity for today</p>
        </div>
        {offline && (
          <div className="flex shrink-0 items-center gap-2 whitespace-nowrap rounded-full border border-orange-500/20 bg-orange-500/10 px-3 py-1.5 text-[10px] font-black uppercase tracking-widest text-orange-400 light:text-orange-800">
            <Clock size={14} />
            Viewing Offline (Limited)
          </div>
        )}
      </div>
      <SummaryCards record={record} offline={offline} />
      <div className="grid grid-cols-1 gap-8 lg:grid-cols-2">
        <SummaryRowIcons />
        <RecentBills orders={orders} />
        <TodayKots kots={kots} />
      </div>
    </div>
  );
}
