// The notice that kot.db cannot be read: which file, and what cannot work without it.
import { AlertTriangle } from "lucide-react";
import { useSyncExternalStore } from "react";
import { databaseDamage, onDatabaseDamage } from "../../data/damage";

export function DatabaseDamageNotice({ className = "" }: { className?: string }) {
  const damage = useSyncExternalStore(onDatabaseDamage, databaseDamage);
  if (!damage) return null;
  return (
    <div
      data-notice="database-damaged"
      role="alert"
      className={`flex items-start gap-2 rounded-xl border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-300 light:text-red-800 ${className}`}
    >
      <AlertTriangle size={18} className="mt-0.5 shrink-0" aria-hidden />
      <span className="min-w-0 break-words">{damage.message}</span>
    </div>
  );
}
