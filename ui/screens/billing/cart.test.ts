import { describe, expect, it } from "vitest";
import type { MenuItem } from "../../types";
import { addLine, cartTotal, changeQuantity, needsVariant, setNote, visibleItems } from "./cart";

const item = (over: Partial<MenuItem>): MenuItem => ({
  id: 1,
  category_id: 1,
  name: "Item",
  price: 10,
  image: null,
  thumbnail_url: null,
  sort_order: null,
  ...over,
});

const tea = item({ id: 7, name: "Masala Tea", price: 20 });
const lassi = item({
  id: 9,
  name: "Lassi",
  price: 50,
  variants: [
    { id: 3, name: "Sweet", price: 60 },
    { id: 4, name: "Salted", price: 55 },
  ],
});

describe("cart lines", () => {
  it("counts a repeated plain item on one line keyed by the item id", () => {
    const cart = addLine(addLine([], tea), tea);
    expect(cart).toHaveLength(1);
    expect(cart[0]).toMatchObject({ cartKey: "i7", quantity: 2, name: "Masala Tea", price: 20 });
    expect(cart[0]).not.toHaveProperty("variant_id");
    expect(cart[0]).not.toHaveProperty("note");
  });

  it("keeps two variants of one item apart, named and priced by the variant", () => {
    const [sweet, salted] = lassi.variants!;
    const cart = addLine(addLine(addLine([], lassi, sweet), lassi, salted), lassi, sweet);
    expect(cart.map((l) => [l.cartKey, l.name, l.price, l.quantity, l.variant_id])).toEqual([
      ["v3-9", "Lassi (Sweet)", 60, 2, 3],
      ["v4-9", "Lassi (Salted)", 55, 1, 4],
    ]);
    expect(cartTotal(cart)).toBe(175);
  });

  it("never lets the two key forms collide", () => {
    // Item 3 without variant and variant 3 of item 9 must stay two lines.
    const cart = addLine(addLine([], item({ id: 3 })), lassi, lassi.variants![0]);
    expect(cart.map((l) => l.cartKey)).toEqual(["i3", "v3-9"]);
  });

  it("drops a line whose quantity falls to 0 and keeps the order of the others", () => {
    let cart = addLine(addLine(addLine([], tea), lassi, lassi.variants![0]), tea);
    cart = changeQuantity(cart, "i7", -1);
    expect(cart.map((l) => [l.cartKey, l.quantity])).toEqual([
      ["i7", 1],
      ["v3-9", 1],
    ]);
    cart = changeQuantity(cart, "i7", -1);
    expect(cart.map((l) => l.cartKey)).toEqual(["v3-9"]);
  });

  it("keeps a note exactly as typed, an erased one as the empty text", () => {
    let cart = setNote(addLine([], tea), "i7", "  no sugar ");
    expect(cart[0].note).toBe("  no sugar ");
    cart = setNote(cart, "i7", "");
    expect(cart[0].note).toBe("");
  });

  it("asks for a variant only when the item has one and none was chosen", () => {
    expect(needsVariant(tea)).toBe(false);
    expect(needsVariant(lassi)).toBe(true);
    expect(needsVariant(lassi, lassi.variants![0])).toBe(false);
    expect(needsVariant(item({ variants: [] }))).toBe(false);
  });
});

describe("visible items", () => {
  const items = [
    item({ id: 1, name: "Paneer Tikka", category_id: 2 }),
    item({ id: 2, name: "Paneer", category_id: 2 }),
    item({ id: 3, name: "Lime Soda", category_id: 5 }),
    item({ id: 4, name: "Loose item", category_id: null as unknown as number }),
  ];
  const names = (list: MenuItem[]) => list.map((i) => i.name);

  it.each([
    [null, "", ["Paneer Tikka", "Paneer", "Lime Soda", "Loose item"]],
    [null, "PANEER", ["Paneer Tikka", "Paneer"]],
    [null, "paneer ", ["Paneer Tikka"]],
    [2, "", ["Paneer Tikka", "Paneer"]],
    [5, "tikka", []],
    [9, "", []],
  ])("category %s and search %j", (category, search, expected) => {
    expect(names(visibleItems(items, category, search))).toEqual(expected);
  });

  it("compares category ids as text", () => {
    const fromText = item({ id: 5, name: "Text id", category_id: "5" as unknown as number });
    expect(names(visibleItems([fromText], 5, ""))).toEqual(["Text id"]);
  });
});
