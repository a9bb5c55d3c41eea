// Payments the server refused after the cashier was told they succeeded: each stays until dismissed.
import { useEffect, useState } from "react";
import { dismissRefusal, onRefusal, refusalText, unseenRefusals } from "../../money";
import type { RefusedPayment } from "../../types";

export function RefusedPayments() {
  const [refusals, setRefusals] = useState<RefusedPayment[]>([]);
  useEffect(() => {
    let live = true;
    const load = () => {
      unseenRefusals()
        .then((found) => {
          if (live) setRefusals(found);
        })
        .catch((err: unknown) => console.error("Could not read the refused payments:", err));
    };
    load();
    const stop = onRefusal(load);
    return () => {
      live = false;
      stop();
    };
  }, []);

  if (refusals.length === 0) return null;
  return (
    <div className="fixed inset-x-0 top-0 z-[60] flex flex-col items-center gap-2 p-3">
      {refusals.map((refusal) => (
        <div
          key={refusal.id}
          role="alert"
          data-notice="payment-refused"
          className="flex w-full max-w-2xl items-start gap-3 rounded-xl border border-red-400 bg-red-950 p-3 text-sm text-red-50 shadow-xl"
        >
          <p className="flex-1">{refusalText(refusal)}</p>
          <button
            onClick={() => {
              dismissRefusal(refusal.id).catch((err: unknown) =>
                console.error("Could not dismiss the refused payment:", err),
              );
            }}
            className="shrink-0 rounded-lg border border-red-300/60 px-3 py-1 text-xs font-bold uppercase tracking-wider hover:bg-white/10"
          >
            Dismiss
          </button>
        </div>
      ))}
    </div>
  );
}
