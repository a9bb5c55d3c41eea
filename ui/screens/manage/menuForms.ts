// The category and item forms of menu management: starting values and the request bodies.
import type { Category, CategoryBody, ItemBody } from "../../types";
import type { MenuEntry } from "./menuEntries";

export interface CategoryForm {
  name: string;
  sort_order: number | null;
}

export interface ItemForm {
  name: string;
  /** An edited entry keeps its price as received until the field changes. */
  price: number | null;
  category_id: number;
  sort_order: number | null;
}

export const NEW_CATEGORY_FORM: CategoryForm = { name: "", sort_order: 0 };

export function categoryFormFrom(category: Category): CategoryForm {
  return { name: category.name, sort_order: category.sort_order };
}

export function newItemForm(categories: readonly Category[]): ItemForm {
  return { name: "", price: 0, category_id: Number(categories[0]?.id) || 0, sort_order: 0 };
}

export function itemFormFrom(entry: MenuEntry): ItemForm {
  return {
    name: entry.name,
    price: entry.price,
    category_id: Number(entry.category_id) || 0,
    sort_order: entry.sort_order,
  };
}

/**
 * The choice the category list shows: the form's category, else the first one. The form's own
 * value stays until the cashier picks an entry, so an unknown category is sent back unchanged.
 */
export function shownCategoryChoice(categoryId: number, categories: readonly Category[]): string {
  const match = categories.find((category) => Number(category.id) === categoryId);
  const shown = match ?? categories[0];
  return shown ? String(shown.id) : "";
}

export function categoryBody(form: CategoryForm): CategoryBody {
  return { name: form.name, sort_order: form.sort_order };
}

/** The price is required by the form, so it holds a number whenever a body is built. */
export function itemBody(form: ItemForm): ItemBody {
  return {
    name: form.name,
    price: form.price as number,
    category_id: form.category_id,
    sort_order: form.sort_order,
  };
}
