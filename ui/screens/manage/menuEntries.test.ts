import { describe, expect, it } from "vitest";
import type { Category } from "../../types";
import { categoryLabel, normalizeMenuItems, searchEntries, type MenuEntry } from "./menuEntries";

const categories: Category[] = [
  { id: 1, name: "Starters", slug: null, sort_order: 1 },
  { id: 2, name: "Mains", slug: null, sort_order: 2 },
  // A later category with the same id wins the lookup.
  { id: "2" as unknown as number, name: "Main Course", slug: null, sort_order: 3 },
];

describe("normalizeMenuItems", () => {
  it("keeps exactly the listed fields and resolves category names", () => {
    const entries = normalizeMenuItems(
      [
        {
          id: 7,
          category_id: 1,
          name: "Paneer Tikka",
          price: 250,
          sort_order: 3,
          category_name: "  Tandoor  ",
          image: "x.png",
          variants: [{ id: 1, name: "Half", price: 150 }],
        } as never,
        {
          id: 8,
          category_id: "2",
          name: "Dal",
          price: "180.00",
          sort_order: null,
          category_name: "   ",
        } as never,
        { id: 9, category_id: 5, name: "Lassi", price: 90, category_name: null } as never,
        { id: 10, category_id: null, name: "Water", price: 20 } as never,
        { id: 11, name: "Mystery", price: 0 } as never,
      ],
      categories,
    );
    expect(entries).toEqual([
      {
        id: 7,
        category_id: 1,
        name: "Paneer Tikka",
        price: 250,
        sort_order: 3,
        category_name: "Tandoor",
      },
      {
        id: 8,
        category_id: 2,
        name: "Dal",
        price: "180.00",
        sort_order: 0,
        category_name: "Main Course",
      },
      { id: 9, category_id: 5, name: "Lassi", price: 90, sort_order: 0, category_name: null },
      { id: 10, category_id: 0, name: "Water", price: 20, sort_order: 0, category_name: null },
      { id: 11, category_id: NaN, name: "Mystery", price: 0, sort_order: 0, category_name: null },
    ]);
  });
});

describe("categoryLabel", () => {
  const entry = (fields: Partial<MenuEntry>): MenuEntry => ({
    id: 1,
    category_id: 1,
    name: "Item",
    price: 10,
    sort_order: 0,
    category_name: null,
    ...fields,
  });
  const list: Category[] = [
    { id: 1, name: "Starters", slug: null, sort_order: 1 },
    { id: "3" as unknown as number, name: "Drinks", slug: null, sort_order: 2 },
    { id: 4, name: "", slug: null, sort_order: 3 },
  ];

  it.each([
    ["its own name", entry({ category_name: "Chef's Special", category_id: 1 }), "Chef's Special"],
    [
      "the list's name when its own is blank",
      entry({ category_name: "   ", category_id: 1 }),
      "Starters",
    ],
    ["an id given as text in the list", entry({ category_id: 3 }), "Drinks"],
    ["Unknown without a category id", entry({ category_id: NaN }), "Unknown"],
    ["Unknown for a category not in the list", entry({ category_id: 9 }), "Unknown"],
    ["Unknown for a category without a name", entry({ category_id: 4 }), "Unknown"],
  ])("shows %s", (_case, value, label) => {
    expect(categoryLabel(value, list)).toBe(label);
  });
});

describe("searchEntries", () => {
  const entries = ["BUTTER CHICKEN", "Chicken Tikka", "Paneer", undefined].map(
    (name, id) =>
      ({
        id,
        name,
        category_id: 1,
        price: 1,
        sort_order: 0,
        category_name: null,
      }) as never as MenuEntry,
  );
  const names = (search: string) => searchEntries(entries, search).map((entry) => entry.id);

  it("matches in any case and keeps untrimmed spaces", () => {
    expect(names("chicken")).toEqual([0, 1]);
    expect(names("")).toEqual([0, 1, 2, 3]);
    expect(names(" paneer")).toEqual([]);
    expect(names("ER C")).toEqual([0]);
  });
});
