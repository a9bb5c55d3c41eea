import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Category, MenuItem } from "../../types";
import { ManageMenu } from "./ManageMenu";
import { dialog, field, openScreen, reply, stubServerPerTest } from "./manageTestKit";

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), delete: vi.fn() }));
const local = vi.hoisted(() => ({
  shell: false,
  db: { getCategories: vi.fn(), getItems: vi.fn() },
}));
vi.mock("../../server/apiClient", () => ({ apiClient: api }));
vi.mock("../../data/localDb", () => ({ localDb: local.db, isDesktopShell: () => local.shell }));

const serverCategories: Category[] = [
  { id: 1, name: "Starters", slug: "starters", sort_order: 1 },
  { id: 2, name: "Mains", slug: "mains", sort_order: 2 },
];
const serverItems = [
  {
    id: 10,
    category_id: 1,
    name: "PANEER TIKKA",
    price: 250,
    sort_order: 1,
    category_name: "Starters",
  },
  {
    id: 11,
    category_id: 2,
    name: "Butter Chicken",
    price: "320.50",
    sort_order: 2,
    category_name: " ",
  },
  { id: 12, category_id: 7, name: "Old Special", price: 99, sort_order: null, category_name: null },
] as unknown as MenuItem[];

let categoriesReply: unknown;
const openMenu = () => openScreen(<ManageMenu />, "Manage Menu");
const rows = () => screen.getAllByRole("row").slice(1);
const lastBody = (fn: typeof api.put) => fn.mock.calls.at(-1)?.[1];

stubServerPerTest(api, (path) =>
  path.startsWith("/billing/categories") ? categoriesReply : { items: serverItems },
);
beforeEach(() => {
  local.shell = false;
  local.db.getCategories.mockReset();
  local.db.getItems.mockReset();
  categoriesReply = { categories: serverCategories };
});

// Typing through user-event is slow on a loaded machine.
describe("ManageMenu", () => {
  it("lists the server's items and categories on their sub-tabs", async () => {
    render(<ManageMenu />);
    expect(screen.getByText("Loading menu data...")).toBeInTheDocument();
    const user = userEvent.setup();
    await screen.findByText("Manage Menu");
    expect(api.get).toHaveBeenCalledWith("/billing/categories?include_inactive=1");
    expect(api.get).toHaveBeenCalledWith("/billing/items");
    expect(screen.getByRole("button", { name: "Add Item" })).toBeInTheDocument();

    const heads = screen.getAllByRole("columnheader").map((head) => head.textContent);
    expect(heads).toEqual(["Item Name", "Category", "Price", "Order", "Actions"]);
    expect(
      rows().map((row) => [...row.querySelectorAll("td")].slice(0, 4).map((c) => c.textContent)),
    ).toEqual([
      ["PANEER TIKKA", "Starters", "₹250", "1"],
      ["Butter Chicken", "Mains", "₹320.50", "2"],
      ["Old Special", "Unknown", "₹99", "0"],
    ]);

    await user.click(screen.getByRole("button", { name: "Categories" }));
    expect(screen.getByRole("button", { name: "Add Category" })).toBeInTheDocument();
    const cards = screen.getAllByTestId("category-card");
    expect(cards[1]).toHaveTextContent("Mains");
    expect(cards[1]).toHaveTextContent("Order: 2");
  });

  it("finds items by name in any case and keeps the search across sub-tabs", async () => {
    const user = await openMenu();
    await user.type(screen.getByPlaceholderText("Search dishes..."), "paneer");
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toHaveTextContent("PANEER TIKKA");
    await user.click(screen.getByRole("button", { name: "Categories" }));
    await user.click(screen.getByRole("button", { name: "Items" }));
    expect(screen.getByPlaceholderText("Search dishes...")).toHaveValue("paneer");
    await user.clear(screen.getByPlaceholderText("Search dishes..."));
    await user.type(screen.getByPlaceholderText("Search dishes..."), "nothing");
    expect(rows()).toHaveLength(0);
    expect(screen.getAllByRole("columnheader")).toHaveLength(5);
  });

  it("falls back to the local menu cache inside the shell when the server is out of reach", async () => {
    local.shell = true;
    api.get.mockRejectedValue("error sending request");
    local.db.getCategories.mockResolvedValue([{ id: 2, name: "Mains", slug: null, sort_order: 1 }]);
    local.db.getItems.mockResolvedValue([
      { id: 11, category_id: 2, name: "Dal", price: 180, sort_order: 1, variants: [] },
      { id: 12, category_id: 9, name: "Kulfi", price: 60, sort_order: 2, variants: [] },
    ]);
    await openMenu();
    expect(console.error).toHaveBeenCalledWith(
      "Failed to fetch menu data:",
      "error sending request",
    );
    expect(rows().map((row) => row.querySelectorAll("td")[1].textContent)).toEqual([
      "Mains",
      "Unknown",
    ]);
  });

  it("keeps the lists empty outside the shell or when the local read fails too", async () => {
    api.get.mockRejectedValue("error sending request");
    await openMenu();
    expect(rows()).toHaveLength(0);
    expect(local.db.getItems).not.toHaveBeenCalled();
    cleanup();

    local.shell = true;
    local.db.getCategories.mockRejectedValue(new Error("no such table: categories"));
    local.db.getItems.mockResolvedValue([]);
    await openMenu();
    expect(console.error).toHaveBeenCalledWith("SQLite menu fallback failed:", expect.any(Error));
    expect(rows()).toHaveLength(0);
  });

  it("adds an item with category 0 when there are no categories, then reloads on the same view", async () => {
    categoriesReply = {};
    const user = await openMenu();
    await user.type(screen.getByPlaceholderText("Search dishes..."), "chick");
    await user.click(screen.getByRole("button", { name: "Add Item" }));
    expect(within(dialog()).getByText("Add New Item")).toBeInTheDocument();
    await user.type(field("Item Name *"), "Chicken Soup");
    await user.clear(field("Price (₹) *"));
    await user.type(field("Price (₹) *"), "149.5");
    let answerReload!: () => void;
    const reloaded = new Promise<void>((resolve) => (answerReload = resolve));
    api.get.mockImplementation(async (path: string) => {
      await reloaded;
      return path.startsWith("/billing/categories") ? reply({}) : reply({ items: serverItems });
    });
    await user.click(screen.getByRole("button", { name: "Save Item" }));

    expect(api.post).toHaveBeenCalledWith("/billing/items", {
      name: "Chicken Soup",
      price: 149.5,
      category_id: 0,
      sort_order: 0,
    });
    expect(await screen.findByText("Loading menu data...")).toBeInTheDocument();
    answerReload();
    await screen.findByText("Manage Menu");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText("Search dishes...")).toHaveValue("chick");
    expect(api.get).toHaveBeenCalledTimes(4);
  });

  it("refuses an item without a name or price", async () => {
    const user = await openMenu();
    await user.click(screen.getByRole("button", { name: "Add Item" }));
    await user.click(screen.getByRole("button", { name: "Save Item" }));
    await user.type(field("Item Name *"), "Tea");
    await user.clear(field("Price (₹) *"));
    await user.click(screen.getByRole("button", { name: "Save Item" }));
    expect(api.post).not.toHaveBeenCalled();
  });

  it("sends an edited item's old category and price untouched, and an emptied sort order as null", async () => {
    const user = await openMenu();
    await user.click(within(rows()[2]).getByRole("button", { name: "Edit item" }));
    expect(within(dialog()).getByText("Edit Item")).toBeInTheDocument();
    expect((field("Category *") as unknown as HTMLSelectElement).value).toBe("1");
    await user.clear(field("Sort Order"));
    await user.click(screen.getByRole("button", { name: "Save Item" }));
    expect(api.put).toHaveBeenCalledWith("/billing/items/12", {
      name: "Old Special",
      price: 99,
      category_id: 7,
      sort_order: null,
    });

    await screen.findByText("Manage Menu");
    await user.click(within(rows()[1]).getByRole("button", { name: "Edit item" }));
    await user.selectOptions(field("Category *"), "Starters");
    await user.click(screen.getByRole("button", { name: "Save Item" }));
    expect(lastBody(api.put)).toEqual({
      name: "Butter Chicken",
      price: "320.50",
      category_id: 1,
      sort_order: 2,
    });
  });

  it("keeps a refused item or category dialog open with its values", async () => {
    api.post.mockRejectedValue(new Error("Request failed (422)"));
    const user = await openMenu();
    await user.click(screen.getByRole("button", { name: "Add Item" }));
    await user.type(field("Item Name *"), "Masala Chai");
    await user.click(screen.getByRole("button", { name: "Save Item" }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith("Failed to save item"));
    expect(field("Item Name *").value).toBe("Masala Chai");
    await user.click(within(dialog()).getByRole("button", { name: "Close" }));

    await user.click(screen.getByRole("button", { name: "Categories" }));
    await user.click(screen.getByRole("button", { name: "Add Category" }));
    expect(within(dialog()).getByText("Add Category")).toBeInTheDocument();
    await user.type(field("Category Name *"), "Soups");
    await user.click(screen.getByRole("button", { name: "Save Category" }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith("Failed to save category"));
    expect(api.post).toHaveBeenLastCalledWith("/billing/categories", {
      name: "Soups",
      sort_order: 0,
    });
    expect(field("Category Name *").value).toBe("Soups");
    expect(api.get).toHaveBeenCalledTimes(2);
  });

  it("edits a category with its current values", async () => {
    const user = await openMenu();
    await user.click(screen.getByRole("button", { name: "Categories" }));
    await user.click(
      within(screen.getAllByTestId("category-card")[0]).getByRole("button", {
        name: "Edit category",
      }),
    );
    expect(within(dialog()).getByText("Edit Category")).toBeInTheDocument();
    expect(field("Sort Order").value).toBe("1");
    await user.clear(field("Category Name *"));
    await user.click(screen.getByRole("button", { name: "Save Category" }));
    expect(api.put).not.toHaveBeenCalled();
    await user.type(field("Category Name *"), "Small Plates");
    await user.click(screen.getByRole("button", { name: "Save Category" }));
    expect(api.put).toHaveBeenCalledWith("/billing/categories/1", {
      name: "Small Plates",
      sort_order: 1,
    });
    await screen.findByText("Manage Menu");
    expect(screen.getByRole("button", { name: "Add Category" })).toBeInTheDocument();
  });

  it("deletes an item only after confirmation and alerts on failure", async () => {
    const user = await openMenu();
    vi.mocked(window.confirm).mockReturnValueOnce(false);
    await user.click(within(rows()[0]).getByRole("button", { name: "Delete item" }));
    expect(window.confirm).toHaveBeenCalledWith("Are you sure you want to delete this item?");
    expect(api.delete).not.toHaveBeenCalled();

    api.delete.mockRejectedValueOnce(new Error("Request failed (500)"));
    await user.click(within(rows()[0]).getByRole("button", { name: "Delete item" }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith("Failed to delete item"));
    expect(api.get).toHaveBeenCalledTimes(2);

    await user.click(within(rows()[0]).getByRole("button", { name: "Delete item" }));
    expect(api.delete).toHaveBeenLastCalledWith("/billing/items/10");
    await waitFor(() => expect(api.get).toHaveBeenCalledTimes(4));
  });
});
