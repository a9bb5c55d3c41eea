// Kitchen tickets that did not print for a confirmed batch, each told until dismissed.
import { PrinterX } from "lucide-react";
import { useSyncExternalStore } from "react";
import { dismissUnprintedKot, onUnprintedKot, unprintedKotText, unprintedKots } from "../../money";

export function UnprintedKots({ className = "" }: { className?: string }) {
  const kots = useSyncExternalStore(onUnprintedKot, unprintedKots);
  if (kots.length === 0) return null;
  return (
    <div className={`space-y-2 ${className}`}>
      {kots.map((kot) => (
        <div
          key={kot.id}
          role="alert"
          data-notice="kot-not-printed"
          className="flex items-start gap-2 rounded-xl border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-300 light:text-amber-900"
        >
          <PrinterX size={18} className="mt-0.5 shrink-0" aria-hidden />
          <p className="min-w-0 flex-1 break-words">{unprintedKotText(kot)}</p>
          <button
            type="button"
            onClick={() => dismissUnprintedKot(kot.id)}
            className="shrink-0 rounded-lg border border-current px-3 py-1 text-xs font-bold uppercase tracking-wider hover:bg-amber-500/10"
          >
            Dismiss
          </button>
        </div>
      ))}
    </div>
  );
}
