// Loads the menu for management from the server, or inside the shell from the local menu cache.
import { isDesktopShell, localDb } from "../../data/localDb";
import { apiClient } from "../../server/apiClient";
import type { CategoriesResponse, Category, ItemsResponse } from "../../types";
import { normalizeMenuItems, type MenuEntry } from "./menuEntries";

export interface MenuLists {
  categories: Category[];
  items: MenuEntry[];
}

/** The lists to show, or none when both the server and the local cache failed. */
export async function fetchMenuLists(): Promise<MenuLists | null> {
  try {
    const [categoriesReply, itemsReply] = await Promise.all([
      apiClient.get<CategoriesResponse>("/billing/categories?include_inactive=1"),
      apiClient.get<ItemsResponse>("/billing/items"),
    ]);
    const categories = categoriesReply.data?.categories ?? [];
    return { categories, items: normalizeMenuItems(itemsReply.data?.items ?? [], categories) };
  } catch (err) {
    console.error("Failed to fetch menu data:", err);
  }
  if (!isDesktopShell()) return null;
  try {
    const [categories, items] = await Promise.all([localDb.getCategories(), localDb.getItems()]);
    return { categories, items: normalizeMenuItems(items, categories) };
  } catch (err) {
    console.error("SQLite menu fallback failed:", err);
    return null;
  }
}
