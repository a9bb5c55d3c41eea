// Local copies of the menu's pictures in the "thumbnails" folder, shown through the asset protocol.
import { convertFileSrc, invoke, isDesktopShell } from "../bridge";
import { localDb } from "../data/localDb";
import type { MenuItem } from "../types";
import { bridgeFetch } from "./httpBridge";

const APP_DATA = 14;
const FOLDER = "thumbnails";
const DOWNLOAD_CONNECT_TIMEOUT_MS = 10000;
const DOWNLOAD_TIMEOUT_MS = 60000;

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

async function ensureFolder(): Promise<void> {
  const present = await invoke<boolean>("plugin:fs|exists", {
    path: FOLDER,
    options: { baseDir: APP_DATA },
  });
  if (!present) {
    await invoke("plugin:fs|mkdir", {
      path: FOLDER,
      options: { baseDir: APP_DATA, recursive: true },
    });
  }
}

async function cacheOne(item: MenuItem): Promise<void> {
  const url = item.thumbnail_url || item.image_url;
  if (!url) return;
  const segment = url.slice(url.lastIndexOf("/") + 1);
  const fileName = plainFileName(String(item.id)) + "-" + plainFileName(segment);
  const path = await invoke<string>("plugin:path|join", { paths: [FOLDER, fileName] });
  if (await invoke<boolean>("plugin:fs|exists", { path, options: { baseDir: APP_DATA } })) {
    await localDb.updateLocalImagePath(item.id, path);
    return;
  }
  const reply = await bridgeFetch({
    method: "GET",
    url,
    headers: [],
    body: null,
    connectTimeout: DOWNLOAD_CONNECT_TIMEOUT_MS,
    timeout: DOWNLOAD_TIMEOUT_MS,
  });
  if (reply.status < 200 || reply.status > 299) return;
  await invoke("plugin:fs|write_file", reply.body, {
    headers: {
      path: encodeURIComponent(path),
      options: JSON.stringify({ baseDir: APP_DATA }),
    },
  });
  await localDb.updateLocalImagePath(item.id, path);
}

/** Downloads each item's picture once and records its path; never fails. */
export async function cacheItemImages(items: MenuItem[]): Promise<void> {
  // Without the shell there is nowhere to store files; the menu shows the server's pictures.
  if (!isDesktopShell()) return;
  try {
    await ensureFolder();
  } catch (err) {
    console.error("Failed to initialize image caching:", err);
    return;
  }
  for (const item of Array.isArray(items) ? items : []) {
    try {
      await cacheOne(item);
    } catch (err) {
      console.error("Failed to cache image for item " + item?.id + ":", err);
    }
  }
}

const resolved = new Map<string, Promise<string | null>>();

/** The asset URL of a recorded thumbnail path, or null without one (or outside the shell). */
export function thumbnailSrc(localPath: string | null | undefined): Promise<string | null> {
  if (!localPath || !isDesktopShell()) return Promise.resolve(null);
  let src = resolved.get(localPath);
  if (!src) {
    src = invoke<string>("plugin:path|resolve_directory", {
      directory: APP_DATA,
      path: localPath,
    }).then(convertFileSrc, (err: unknown) => {
      console.warn("Could not resolve thumbnail " + localPath + ":", err);
      resolved.delete(localPath);
      return null;
    });
    resolved.set(localPath, src);
  }
  return src;
}
