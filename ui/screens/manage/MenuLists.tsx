// The two bodies of menu management: the items table and the category cards.
import { Tag, Utensils } from "lucide-react";
import type { Category } from "../../types";
import { RowActions } from "./formParts";
import { categoryLabel, type MenuEntry } from "./menuEntries";

const HEADS = ["Item Name", "Category", "Price", "Order"];
const headClass =
  "whitespace-nowrap px-4 py-4 text-xs font-bold uppercase tracking-wider text-[var(--text-muted)]";

export function MenuItemsTable({
  entries,
  categories,
  onEdit,
  onDelete,
}: {
  entries: MenuEntry[];
  categories: Category[];
  onEdit: (entry: MenuEntry) => void;
  onDelete: (entry: MenuEntry) => void;
}) {
  return (
    <div className="glass-card overflow-x-auto rounded-3xl">
      <table className="w-full text-left">
        <thead className="border-b border-[var(--border-main)]">
          <tr>
            {HEADS.map((head) => (
              <th key={head} className={headClass}>
                {head}
              </th>
            ))}
            <th className={`${headClass} text-right`}>Actions</th>
          </tr>
        </thead>
        <tbody className="divide-y divide-[var(--border-main)]">
          {entries.map((entry) => (
            <tr key={entry.id} className="group transition-colors hover:bg-white/5">
              <td className="px-4 py-3">
                <div className="flex items-center gap-3">
                  <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-blue-500/10 text-blue-500">
                    <Utensils size={18} />
                  </div>
                  <span className="font-black uppercase text-[var(--text-main)]">{entry.name}</span>
                </div>
              </td>
              <td className="px-4 py-3 text-xs uppercase tracking-wider text-[var(--text-muted)]">
                {categoryLabel(entry, categories)}
              </td>
              <td className="px-4 py-3 font-bold text-green-500">₹{String(entry.price)}</td>
              <td className="px-4 py-3 text-[var(--text-main)]">{entry.sort_order}</td>
              <td className="px-4 py-3">
                <div className="flex justify-end">
                  <RowActions
                    what="item"
                    onEdit={() => onEdit(entry)}
                    onDelete={() => onDelete(entry)}
                  />
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function CategoryCards({
  categories,
  onEdit,
}: {
  categories: Category[];
  onEdit: (category: Category) => void;
}) {
  return (
    <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-3">
      {categories.map((category) => (
        <div
          key={category.id}
          data-testid="category-card"
          className="glass-card group relative flex items-center gap-4 rounded-3xl p-6"
        >
          <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl bg-purple-500/10 text-purple-500">
            <Tag size={22} />
          </div>
          <div className="min-w-0 flex-1">
            <h3 className="truncate font-black uppercase text-[var(--text-main)]">
              {category.name}
            </h3>
            <p className="text-xs text-[var(--text-muted)]">Order: {category.sort_order}</p>
          </div>
          {/* Over the card's corner, so a long name keeps the whole width until hovered. */}
          <div className="absolute right-3 top-3">
            <RowActions what="category" onEdit={() => onEdit(category)} />
          </div>
        </div>
      ))}
    </div>
  );
}
