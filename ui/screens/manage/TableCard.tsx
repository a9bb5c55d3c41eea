// One dining table as a card of table management.
import { CircleAlert, Layers, Users } from "lucide-react";
import type { DiningTable } from "../../types";
import { RowActions } from "./formParts";

const chipClass =
  "flex items-center gap-1.5 rounded-lg bg-[var(--bg-main)] px-2.5 py-1 text-[10px] font-bold uppercase tracking-wider text-[var(--text-muted)]";

export function TableCard({
  table,
  onEdit,
  onDelete,
}: {
  table: DiningTable;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <div className="glass-card group relative rounded-3xl p-6" data-testid="table-card">
      <div className="mb-4 flex items-start justify-between">
        <div className="flex h-12 w-12 items-center justify-center rounded-2xl bg-blue-500/10 text-blue-500">
          <Layers size={24} />
        </div>
        <RowActions what="table" onEdit={onEdit} onDelete={onDelete} />
      </div>
      <h3 className="text-2xl font-black uppercase text-[var(--text-main)]">
        {table.table_number}
      </h3>
      <p className="text-xs uppercase tracking-wider text-[var(--text-muted)]">{table.name}</p>
      <div className="mt-4 flex flex-wrap gap-2 border-t border-[var(--border-main)] pt-4">
        <span className={chipClass}>
          <Users size={12} />
          {table.capacity} Seats
        </span>
        {table.location && (
          <span className={chipClass}>
            <CircleAlert size={12} />
            {table.location}
          </span>
        )}
      </div>
    </div>
  );
}
