// The menu list of menu management: entries made from server items or cached rows, their labels and search.
import type { Category } from "../../types";

export interface MenuEntry {
  id: number;
  /** NaN when the item carried no category id, 0 when it was null. */
  category_id: number;
  name: string;
  /** As received. */
  price: number;
  sort_order: number;
  category_name: string | null;
}

/** The fields read from a server item or a cached row; everything else is dropped. */
export interface MenuItemSource {
  id: number;
  category_id?: number | string | null;
  name: string;
  price: number;
  sort_order?: number | null;
  category_name?: string | null;
}

function ownCategoryName(item: MenuItemSource): string {
  return item.category_name == null ? "" : String(item.category_name).trim();
}

export function normalizeMenuItems(
  items: readonly MenuItemSource[],
  categories: readonly Category[],
): MenuEntry[] {
  const names = new Map<number, string>();
  for (const category of categories) names.set(Number(category.id), category.name);
  return items.map((item) => {
    const categoryId = Number(item.category_id);
    const own = ownCategoryName(item);
    return {
      id: item.id,
      category_id: categoryId,
      name: item.name,
      price: item.price,
      sort_order: item.sort_order ?? 0,
      category_name: own !== "" ? own : (names.get(categoryId) ?? null),
    };
  });
}

export function categoryLabel(entry: MenuEntry, categories: readonly Category[]): string {
  if (entry.category_name != null && entry.category_name.trim() !== "") return entry.category_name;
  if (typeof entry.category_id !== "number" || Number.isNaN(entry.category_id)) return "Unknown";
  const category = categories.find((candidate) => Number(candidate.id) === entry.category_id);
  return category?.name || "Unknown";
}

/** Entries whose name contains the search text, ignoring case; the text is not trimmed. */
export function searchEntries(entries: readonly MenuEntry[], search: string): MenuEntry[] {
  const needle = search.toLowerCase();
  return entries.filter((entry) => (entry.name ?? "").toLowerCase().includes(needle));
}
