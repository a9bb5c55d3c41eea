import { afterEach, describe, expect, it, vi } from "vitest";
import type { CachedMenuItem, Category } from "../../types";

const db = vi.hoisted(() => ({ getCategories: vi.fn(), getItems: vi.fn() }));
const sync = vi.hoisted(() => ({ runningMenuPull: vi.fn() }));
vi.mock("../../data/localDb", () => ({ localDb: db }));
vi.mock("../../server/sync", () => sync);

import { watchMenu, type LocalMenu } from "./menuLoad";

const category: Category = { id: 1, name: "Starters", slug: null, sort_order: 1 };
const item = { id: 7, category_id: 1, name: "Masala Dosa", price: 120 } as CachedMenuItem;

/** The cache as it stands: empty before the pull has stored, the menu after. */
function cacheHolds(menu: LocalMenu) {
  db.getCategories.mockResolvedValue(menu.categories);
  db.getItems.mockResolvedValue(menu.items);
}

function pullUnderWay() {
  let finish!: () => void;
  sync.runningMenuPull.mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
  return () => finish();
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.resetAllMocks());

describe("the order-taking menu", () => {
  it("is read once when no pull is under way", async () => {
    sync.runningMenuPull.mockReturnValue(null);
    cacheHolds({ categories: [category], items: [item] });
    const show = vi.fn();
    watchMenu(show);
    await flush();
    await flush();
    expect(show.mock.calls).toEqual([[{ categories: [category], items: [item] }]]);
    expect(db.getItems).toHaveBeenCalledTimes(1);
  });

  it("shows the menu a running pull stores, after the empty cache it found first", async () => {
    cacheHolds({ categories: [], items: [] });
    const finishPull = pullUnderWay();
    const show = vi.fn();
    watchMenu(show);
    await flush();
    expect(show.mock.calls).toEqual([[{ categories: [], items: [] }]]);

    cacheHolds({ categories: [category], items: [item] });
    finishPull();
    await flush();
    await flush();
    expect(show).toHaveBeenLastCalledWith({ categories: [category], items: [item] });
    expect(show).toHaveBeenCalledTimes(2);
  });

  it("shows nothing after the screen has closed, and nothing for a failed read", async () => {
    cacheHolds({ categories: [], items: [] });
    const finishPull = pullUnderWay();
    const show = vi.fn();
    const stop = watchMenu(show);
    await flush();
    stop();
    finishPull();
    await flush();
    expect(show).toHaveBeenCalledTimes(1);

    sync.runningMenuPull.mockReturnValue(null);
    db.getCategories.mockRejectedValue(new Error("database is locked"));
    const unshown = vi.fn();
    watchMenu(unshown);
    await flush();
    expect(unshown).not.toHaveBeenCalled();
  });
});
