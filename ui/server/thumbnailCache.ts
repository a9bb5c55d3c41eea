// Local copies of the menu's pictures in the "thumbnails" folder, shown through the asset protocol.
import type { MenuItem } from "../types";

export async function cacheItemImages(_items: MenuItem[]): Promise<void> {
  throw new Error("not implemented");
}

/** The asset URL of a recorded thumbnail path, or null without one (or outside the shell). */
export async function thumbnailSrc(_localPath: string | null | undefined): Promise<string | null> {
  throw new Error("not implemented");
}
