// Kitchen tickets that did not print for a confirmed batch, told until dismissed: all of them, one
// notice for each way of failing, or only the one of the batch a screen is showing.
import { PrinterX } from "lucide-react";
import { useSyncExternalStore } from "react";
import {
  dismissUnprintedKots,
  groupedByCause,
  onUnprintedKot,
  unprintedKotText,
  unprintedKots,
} from "../../money";

export function UnprintedKots({
  className = "",
  batch,
}: {
  className?: string;
  batch?: string | null;
}) {
  const all = useSyncExternalStore(onUnprintedKot, unprintedKots);
  const kots = batch === undefined ? all : all.filter((kot) => kot.localId === batch);
  if (kots.length === 0) return null;
  return (
    <div className={`space-y-2 ${className}`}>
      {groupedByCause(kots).map((group) => (
        <div
          key={group.ids[0]}
          role="alert"
          data-notice="kot-not-printed"
          className="flex items-start gap-2 rounded-xl border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-300 light:text-amber-900"
        >
          <PrinterX size={18} className="mt-0.5 shrink-0" aria-hidden />
          <p className="min-w-0 flex-1 break-words">{unprintedKotText(group)}</p>
          <button
            type="button"
            onClick={() => dismissUnprintedKots(group.ids)}
            className="shrink-0 rounded-lg border border-current px-3 py-1 text-xs font-bold uppercase tracking-wider hover:bg-amber-500/10"
          >
            Dismiss
          </button>
        </div>
      ))}
    </div>
  );
}
