// The two bodies of menu management: the items table and the category cards.
import { Tag, Utensils } from "lucide-react";
import type { Category } from "../../types";
import { RowActions } from "./formParts";
import { categoryLabel, type MenuEntry } from "./menuEntries";

// Fixed column widths: the name takes what is left and wraps, the others keep their room, so the
// table never grows past its card and the actions stay in the window.
const COLUMNS = [
  { head: "Item Name", width: "" },
  { head: "Category", width: "w-24" },
  { head: "Price", width: "w-20" },
  { head: "Order", width: "w-16" },
  { head: "Actions", width: "w-24 text-right" },
];
const headClass =
  "whitespace-nowrap px-2 py-4 text-xs font-bold uppercase tracking-wider text-[var(--text-muted)] lg:px-4";
const cellClass = "px-2 py-3 lg:px-4";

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
    <div className="glass-card overflow-hidden rounded-3xl">
      <table className="w-full table-fixed text-left">
        <thead className="border-b border-[var(--border-main)]">
          <tr>
            {COLUMNS.map(({ head, width }) => (
              <th key={head} className={`${headClass} ${width}`}>
                {head}
              </th>
            ))}
          </tr>
        </thead>
        <tbody className="divide-y divide-[var(--border-main)]">
          {entries.map((entry) => {
            const category = categoryLabel(entry, categories);
            return (
              <tr key={entry.id} className="group transition-colors hover:bg-white/5">
                <td className={cellClass}>
                  <div className="flex items-center gap-3">
                    {/* The tile gives way to the name where the window is narrow. */}
                    <div className="hidden h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-blue-500/10 text-blue-500 lg:flex">
                      <Utensils size={18} />
                    </div>
                    <span className="line-clamp-2 min-w-0 break-words font-black uppercase text-[var(--text-main)]">
                      {entry.name}
                    </span>
                  </div>
                </td>
                <td
                  className={`${cellClass} text-xs uppercase tracking-wider text-[var(--text-muted)]`}
                >
                  <span title={category} className="line-clamp-2 break-words">
                    {category}
                  </span>
                </td>
                <td
                  className={`${cellClass} truncate font-bold text-green-500 light:text-green-800`}
                >
                  ₹{String(entry.price)}
                </td>
                <td className={`${cellClass} truncate text-[var(--text-main)]`}>
                  {entry.sort_order}
                </td>
                <td className={cellClass}>
                  <div className="flex justify-end">
                    <RowActions
                      what="item"
                      onEdit={() => onEdit(entry)}
                      onDelete={() => onDelete(entry)}
                    />
                  </div>
                </td>
              </tr>
            );
          })}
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
    // The counts change a step later than the window widths suggest: the sidebar takes 256 px, and
    // two columns beside it would cut most names after a few letters.
    <div className="grid grid-cols-1 gap-6 lg:grid-cols-2 xl:grid-cols-3">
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
