// What one thumbnail pass must do, worked out from one listing of the folder and the recorded
// paths: a pass over a menu whose pictures are all stored and recorded has nothing left to do.
import type { MenuItem } from "../types";

// Control characters are among those Windows refuses in file names.
// eslint-disable-next-line no-control-regex
const REFUSED = /[<>:"/\\|?*\u0000-\u001f]/;
// eslint-disable-next-line no-control-regex
const REFUSED_ALL = /[<>:"|?*\u0000-\u001f]/g;
const SEPARATORS = /[/\\]/;

/**
 * A name that stays directly inside the folder. A plain file name ("photo..v2.png" included)
 * passes unchanged; otherwise "." and ".." parts become "_", and so do separators and the
 * characters Windows refuses.
 */
export function plainFileName(text: string): string {
  if (!REFUSED.test(text) && text !== "." && text !== "..") return text;
  return text
    .split(SEPARATORS)
    .map((part) => (part === "." || part === ".." ? "_" : part))
    .join("_")
    .replace(REFUSED_ALL, "_");
}

export interface Picture {
  item: MenuItem;
  url: string;
  fileName: string;
}

/** The items that have a picture URL, each with the name of its file in the folder. */
export function picturesOf(items: unknown): Picture[] {
  const pictures: Picture[] = [];
  for (const item of Array.isArray(items) ? (items as MenuItem[]) : []) {
    if (item === null || typeof item !== "object") continue;
    const url = item.thumbnail_url || item.image_url;
    if (!url) continue;
    const segment = url.slice(url.lastIndexOf("/") + 1);
    pictures.push({
      item,
      url,
      fileName: plainFileName(String(item.id)) + "-" + plainFileName(segment),
    });
  }
  return pictures;
}

export interface PicturePlan {
  /** Files already stored whose path the item's row does not hold yet. */
  record: { itemId: number; path: string }[];
  /** Pictures to download, in list order. */
  fetch: (Picture & { path: string })[];
}

/**
 * `folderPrefix` is the folder joined the host's way, separator included, so that a file's
 * path is the prefix followed by its (plain) name.
 */
export function planPictures(
  pictures: Picture[],
  present: ReadonlySet<string>,
  recorded: ReadonlyMap<unknown, unknown>,
  folderPrefix: string,
): PicturePlan {
  const plan: PicturePlan = { record: [], fetch: [] };
  for (const picture of pictures) {
    const path = folderPrefix + picture.fileName;
    if (!present.has(picture.fileName)) plan.fetch.push({ ...picture, path });
    else if (recorded.get(picture.item.id) !== path) {
      plan.record.push({ itemId: picture.item.id, path });
    }
  }
  return plan;
}
