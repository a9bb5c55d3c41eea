import { describe, expect, it } from "vitest";
import type { Category, DiningTable } from "../../types";
import type { MenuEntry } from "./menuEntries";
import {
  categoryBody,
  categoryFormFrom,
  itemBody,
  itemFormFrom,
  newItemForm,
  shownCategoryChoice,
} from "./menuForms";
import { readDecimal, readWholeNumber } from "./numberEntry";
import { tableFormFrom } from "./tableForm";

const categories: Category[] = [
  { id: 4, name: "Mains", slug: null, sort_order: 1 },
  { id: 6, name: "Drinks", slug: null, sort_order: 2 },
];

describe("number fields", () => {
  it.each([
    ["4", 4],
    ["12.9", 12],
    ["-3", -3],
    ["007", 7],
    ["", null],
    ["abc", null],
  ])("whole number of %j is %j", (text, value) => {
    expect(readWholeNumber(text)).toBe(value);
  });

  it.each([
    ["249.5", 249.5],
    ["0.01", 0.01],
    ["", null],
  ])("decimal of %j is %j", (text, value) => {
    expect(readDecimal(text)).toBe(value);
  });
});

describe("table form", () => {
  it("fills missing texts with empty ones and leaves a missing capacity empty", () => {
    const table: DiningTable = {
      id: 3,
      table_number: 12,
      name: null,
      capacity: null,
      location: null,
      status: "available",
    };
    expect(tableFormFrom(table)).toEqual({
      table_number: 12,
      name: "",
      capacity: null,
      location: "",
    });
  });
});

describe("category body", () => {
  it("sends an emptied sort order as null", () => {
    expect(JSON.stringify(categoryBody({ name: "Soups", sort_order: readWholeNumber("") }))).toBe(
      '{"name":"Soups","sort_order":null}',
    );
    expect(categoryFormFrom({ id: 1, name: "Soups", slug: "soups", sort_order: 5 })).toEqual({
      name: "Soups",
      sort_order: 5,
    });
  });
});

describe("item form and body", () => {
  it("starts a new item on the first category, or 0 without a usable one", () => {
    expect(newItemForm(categories)).toEqual({ name: "", price: 0, category_id: 4, sort_order: 0 });
    expect(newItemForm([]).category_id).toBe(0);
    expect(newItemForm([{ ...categories[0], id: 0 }]).category_id).toBe(0);
    expect(newItemForm([{ ...categories[0], id: undefined as never }]).category_id).toBe(0);
  });

  it.each([
    [NaN, 0],
    [0, 0],
    [9, 9],
  ])("edits an entry of category %j with category_id %j", (categoryId, formId) => {
    const entry: MenuEntry = {
      id: 5,
      category_id: categoryId,
      name: "Dal",
      price: "180.00" as never,
      sort_order: 2,
      category_name: null,
    };
    expect(itemFormFrom(entry)).toEqual({
      name: "Dal",
      price: "180.00",
      category_id: formId,
      sort_order: 2,
    });
  });

  it("shows the first category for an unknown id while the form keeps its own", () => {
    expect(shownCategoryChoice(6, categories)).toBe("6");
    expect(shownCategoryChoice(9, categories)).toBe("4");
    expect(shownCategoryChoice(0, [])).toBe("");
  });

  it("sends exactly name, price, category and sort order, an emptied sort order as null", () => {
    expect(
      JSON.stringify(
        itemBody({ name: "Tea", price: 30, category_id: 0, sort_order: readWholeNumber("") }),
      ),
    ).toBe('{"name":"Tea","price":30,"category_id":0,"sort_order":null}');
  });
});
