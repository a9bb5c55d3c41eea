// The order-taking screen's menu from the local cache: read when the screen opens, and once more
// when a pull that was under way then (the first download after a sign-in) has stored its menu.
import { localDb } from "../../data/localDb";
import { runningMenuPull } from "../../server/sync";
import type { CachedMenuItem, Category } from "../../types";

export interface LocalMenu {
  categories: Category[];
  items: CachedMenuItem[];
}

async function readMenu(): Promise<LocalMenu> {
  const [categories, items] = await Promise.all([localDb.getCategories(), localDb.getItems()]);
  return { categories, items };
}

/** Hands each read to `show` until the returned stop is called. A failed read shows nothing. */
export function watchMenu(show: (menu: LocalMenu) => void): () => void {
  let live = true;
  const read = () =>
    readMenu().then(
      (menu) => {
        if (live) show(menu);
      },
      () => {},
    );
  const pull = runningMenuPull();
  const first = read();
  // After the first read too, so that an older read never replaces the newer menu.
  if (pull) {
    void Promise.all([first, pull]).then(() => {
      if (live) return read();
    });
  }
  return () => {
    live = false;
  };
}
