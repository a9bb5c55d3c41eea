// The dashboard's menu management tab: items and categories kept on the server.
import { Search } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { apiClient } from "../../server/apiClient";
import type { Category } from "../../types";
import { CategoryDialog } from "./CategoryDialog";
import { ScreenHeader } from "./formParts";
import { ItemDialog } from "./ItemDialog";
import { LoadingBlock } from "../common/Spinner";
import { searchEntries, type MenuEntry } from "./menuEntries";
import { fetchMenuLists } from "./menuLoader";
import {
  NEW_CATEGORY_FORM,
  categoryBody,
  categoryFormFrom,
  itemBody,
  itemFormFrom,
  newItemForm,
  type CategoryForm,
  type ItemForm,
} from "./menuForms";
import { CategoryCards, MenuItemsTable } from "./MenuLists";

export type MenuTab = "items" | "categories";

const TABS: { id: MenuTab; label: string }[] = [
  { id: "items", label: "Items" },
  { id: "categories", label: "Categories" },
];

export function ManageMenu() {
  const [tab, setTab] = useState<MenuTab>("items");
  const [categories, setCategories] = useState<Category[]>([]);
  const [items, setItems] = useState<MenuEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");

  const [categoryDialogOpen, setCategoryDialogOpen] = useState(false);
  const [editingCategory, setEditingCategory] = useState<Category | null>(null);
  const [categoryForm, setCategoryForm] = useState<CategoryForm>(NEW_CATEGORY_FORM);

  const [itemDialogOpen, setItemDialogOpen] = useState(false);
  const [editingItem, setEditingItem] = useState<MenuEntry | null>(null);
  const [itemForm, setItemForm] = useState<ItemForm>(() => newItemForm([]));

  // Overlapping loads each replace both lists; the first to end clears the loading flag.
  const loadMenu = useCallback(
    () =>
      fetchMenuLists().then((lists) => {
        if (lists) {
          setCategories(lists.categories);
          setItems(lists.items);
        }
        setLoading(false);
      }),
    [],
  );

  useEffect(() => {
    void loadMenu();
  }, [loadMenu]);

  const reloadMenu = () => {
    setLoading(true);
    void loadMenu();
  };

  const openAdd = () => {
    if (tab === "categories") {
      setEditingCategory(null);
      setCategoryForm(NEW_CATEGORY_FORM);
      setCategoryDialogOpen(true);
    } else {
      setEditingItem(null);
      setItemForm(newItemForm(categories));
      setItemDialogOpen(true);
    }
  };

  const openCategory = (category: Category) => {
    setEditingCategory(category);
    setCategoryForm(categoryFormFrom(category));
    setCategoryDialogOpen(true);
  };

  const openItem = (entry: MenuEntry) => {
    setEditingItem(entry);
    setItemForm(itemFormFrom(entry));
    setItemDialogOpen(true);
  };

  const saveCategory = async () => {
    const body = categoryBody(categoryForm);
    try {
      if (editingCategory) await apiClient.put(`/billing/categories/${editingCategory.id}`, body);
      else await apiClient.post("/billing/categories", body);
    } catch {
      alert("Failed to save category");
      return;
    }
    setCategoryDialogOpen(false);
    reloadMenu();
  };

  const saveItem = async () => {
    const body = itemBody(itemForm);
    try {
      if (editingItem) await apiClient.put(`/billing/items/${editingItem.id}`, body);
      else await apiClient.post("/billing/items", body);
    } catch {
      alert("Failed to save item");
      return;
    }
    setItemDialogOpen(false);
    reloadMenu();
  };

  const deleteItem = async (entry: MenuEntry) => {
    if (!confirm("Are you sure you want to delete this item?")) return;
    try {
      await apiClient.delete(`/billing/items/${entry.id}`);
    } catch {
      alert("Failed to delete item");
      return;
    }
    reloadMenu();
  };

  if (loading) return <LoadingBlock label="Loading menu data..." />;

  return (
    <div className="mx-auto max-w-7xl space-y-8">
      <ScreenHeader
        title="Manage Menu"
        subtitle="Manage your dishes and categories"
        actionLabel={`Add ${tab === "items" ? "Item" : "Category"}`}
        onAction={openAdd}
      />
      <div className="flex w-fit rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] p-1">
        {TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            aria-pressed={tab === id}
            onClick={() => setTab(id)}
            className={`rounded-lg px-6 py-2 text-sm font-bold uppercase tracking-wider transition-colors ${
              tab === id
                ? "bg-[var(--bg-main)] text-[var(--text-main)] shadow"
                : "text-[var(--text-muted)] hover:text-[var(--text-main)]"
            }`}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "items" ? (
        <div className="space-y-6">
          <div className="relative">
            <Search
              size={20}
              className="absolute left-4 top-1/2 -translate-y-1/2 text-[var(--text-muted)]"
            />
            <input
              type="text"
              placeholder="Search dishes..."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              className="w-full rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] py-3 pl-12 pr-4 text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600"
            />
          </div>
          <MenuItemsTable
            entries={searchEntries(items, search)}
            categories={categories}
            onEdit={openItem}
            onDelete={(entry) => void deleteItem(entry)}
          />
        </div>
      ) : (
        <CategoryCards categories={categories} onEdit={openCategory} />
      )}
      {categoryDialogOpen && (
        <CategoryDialog
          editing={editingCategory !== null}
          form={categoryForm}
          onChange={setCategoryForm}
          onClose={() => setCategoryDialogOpen(false)}
          onSubmit={() => void saveCategory()}
        />
      )}
      {itemDialogOpen && (
        <ItemDialog
          editing={editingItem !== null}
          form={itemForm}
          categories={categories}
          onChange={setItemForm}
          onClose={() => setItemDialogOpen(false)}
          onSubmit={() => void saveItem()}
        />
      )}
    </div>
  );
}
