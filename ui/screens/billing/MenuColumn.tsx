// Left column of the order-taking screen: back, search, offline badge, category chips, item grid.
import { AlertTriangle, ChevronLeft, Search } from "lucide-react";
import type { CachedMenuItem, Category } from "../../types";
import { DatabaseDamageNotice } from "../common/DatabaseDamageNotice";
import { ItemCard } from "./ItemCard";

export interface MenuColumnProps {
  categories: Category[];
  items: CachedMenuItem[];
  selectedCategoryId: number | null;
  searchText: string;
  showOffline: boolean;
  onBack: () => void;
  onSearch: (text: string) => void;
  onSelectCategory: (id: number | null) => void;
  onAdd: (item: CachedMenuItem) => void;
}

function Chip({ label, chosen, onClick }: { label: string; chosen: boolean; onClick: () => void }) {
  return (
    <button
      onClick={onClick}
      aria-pressed={chosen}
      className={`shrink-0 whitespace-nowrap rounded-full border px-4 py-2 text-xs font-bold uppercase tracking-wider transition-colors ${
        chosen
          ? "border-blue-600 bg-blue-600 text-white"
          : "border-[var(--border-main)] text-[var(--text-muted)] hover:text-[var(--text-main)]"
      }`}
    >
      {label}
    </button>
  );
}

export function MenuColumn(props: MenuColumnProps) {
  return (
    <section className="flex min-w-0 flex-1 flex-col overflow-hidden">
      <header className="flex items-center gap-3 border-b border-[var(--border-main)] p-4">
        <button
          aria-label="Back"
          onClick={props.onBack}
          className="rounded-xl border border-[var(--border-main)] p-2 text-[var(--text-muted)] transition-colors hover:text-[var(--text-main)]"
        >
          <ChevronLeft size={20} />
        </button>
        <div className="relative flex-1">
          <Search
            size={16}
            className="absolute left-3 top-1/2 -translate-y-1/2 text-[var(--text-muted)]"
          />
          <input
            type="text"
            value={props.searchText}
            onChange={(e) => props.onSearch(e.target.value)}
            placeholder="Search items..."
            className="w-full rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] py-2 pl-9 pr-3 text-sm text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600"
          />
        </div>
        {props.showOffline && (
          <span className="flex items-center gap-1 rounded-full bg-orange-500/15 px-3 py-1 text-xs font-bold uppercase tracking-wider text-orange-400 light:text-orange-800">
            <AlertTriangle size={14} />
            OFFLINE
          </span>
        )}
      </header>
      <nav
        aria-label="Categories"
        className="flex gap-2 overflow-x-auto border-b border-[var(--border-main)] px-4 py-3"
      >
        <Chip
          label="All Items"
          chosen={props.selectedCategoryId === null}
          onClick={() => props.onSelectCategory(null)}
        />
        {props.categories.map((category) => (
          <Chip
            key={category.id}
            label={category.name}
            chosen={props.selectedCategoryId === category.id}
            onClick={() => props.onSelectCategory(category.id)}
          />
        ))}
      </nav>
      <div className="flex-1 overflow-y-auto p-4">
        {/* The menu comes from kot.db alone. */}
        <DatabaseDamageNotice className="mb-4" />
        <div className="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4">
          {props.items.map((item) => (
            <ItemCard key={item.id} item={item} onAdd={() => props.onAdd(item)} />
          ))}
        </div>
      </div>
    </section>
  );
}
