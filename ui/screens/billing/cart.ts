// Cart rules of the order-taking screen: line identity, quantities, notes, totals and the menu filter.
import type { CartLine, Category, MenuItem, Variant } from "../../types";

export function cartKeyFor(item: MenuItem, variant?: Variant | null): string {
  return variant ? `v${variant.id}-${item.id}` : `i${item.id}`;
}

/** A tapped item (and chosen variant) as a new cart line of quantity 1. */
export function newCartLine(item: MenuItem, variant?: Variant | null): CartLine {
  const line: CartLine = {
    ...item,
    name: variant ? `${item.name} (${variant.name})` : item.name,
    price: variant ? variant.price : item.price,
    quantity: 1,
    cartKey: cartKeyFor(item, variant),
  };
  if (variant) line.variant_id = variant.id;
  else delete line.variant_id;
  delete line.note;
  return line;
}

export function addLine(cart: CartLine[], item: MenuItem, variant?: Variant | null): CartLine[] {
  const key = cartKeyFor(item, variant);
  if (cart.some((line) => line.cartKey === key)) {
    return cart.map((line) =>
      line.cartKey === key ? { ...line, quantity: line.quantity + 1 } : line,
    );
  }
  return [...cart, newCartLine(item, variant)];
}

export function changeQuantity(cart: CartLine[], cartKey: string, change: number): CartLine[] {
  return cart
    .map((line) =>
      line.cartKey === cartKey ? { ...line, quantity: Math.max(0, line.quantity + change) } : line,
    )
    .filter((line) => line.quantity > 0);
}

export function setNote(cart: CartLine[], cartKey: string, note: string): CartLine[] {
  return cart.map((line) => (line.cartKey === cartKey ? { ...line, note } : line));
}

export function cartTotal(cart: CartLine[]): number {
  return cart.reduce((sum, line) => sum + line.price * line.quantity, 0);
}

/** Whether tapping the item must first ask for a variant. */
export function needsVariant(item: MenuItem, variant?: Variant | null): boolean {
  return !variant && (item.variants?.length ?? 0) > 0;
}

export function visibleItems<T extends MenuItem>(
  items: T[],
  selectedCategoryId: Category["id"] | null,
  searchText: string,
): T[] {
  const needle = searchText.toLowerCase();
  return items.filter(
    (item) =>
      (selectedCategoryId === null || String(item.category_id) === String(selectedCategoryId)) &&
      item.name.toLowerCase().includes(needle),
  );
}
