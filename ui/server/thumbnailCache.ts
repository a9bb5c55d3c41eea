// Local copies of the menu's pictures in the "thumbnails" folder, shown through the asset protocol.
import { convertFileSrc, invoke, isDesktopShell } from "../bridge";
import { localDb } from "../data/localDb";
import type { MenuItem } from "../types";
import { bridgeFetch } from "./httpBridge";
import { bodyBytes } from "./replyBody";
import { maxPictureBytes } from "./pictureLimit.json";
import { picturesOf, planPictures, type Picture } from "./thumbnailPlan";

export { plainFileName } from "./thumbnailPlan";

const APP_DATA = 14;
const FOLDER = "thumbnails";
const DOWNLOAD_CONNECT_TIMEOUT_MS = 10000;
const DOWNLOAD_TIMEOUT_MS = 60000;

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

async function storedFileNames(): Promise<Set<string>> {
  const entries = await invoke<{ name: string }[]>("plugin:fs|read_dir", {
    path: FOLDER,
    options: { baseDir: APP_DATA },
  });
  return new Set(entries.map((e) => e.name));
}

// The folder as the host joins it, separator included; one join stands for every file's.
async function folderPrefix(picture: Picture): Promise<string> {
  const joined = await invoke<string>("plugin:path|join", { paths: [FOLDER, picture.fileName] });
  return joined.slice(0, joined.length - picture.fileName.length);
}

async function download(url: string, path: string): Promise<boolean> {
  const reply = await bridgeFetch({
    method: "GET",
    url,
    headers: [],
    body: null,
    connectTimeout: DOWNLOAD_CONNECT_TIMEOUT_MS,
    timeout: DOWNLOAD_TIMEOUT_MS,
    maxBodySize: maxPictureBytes,
  });
  if (reply.status < 200 || reply.status > 299) return false;
  await invoke("plugin:fs|write_file", bodyBytes(reply.body), {
    headers: {
      path: encodeURIComponent(path),
      options: JSON.stringify({ baseDir: APP_DATA }),
    },
  });
  return true;
}

async function runPass(items: MenuItem[]): Promise<void> {
  const pictures = picturesOf(items);
  let present: Set<string>;
  let prefix = "";
  try {
    await ensureFolder();
    if (pictures.length === 0) return;
    present = await storedFileNames();
    prefix = await folderPrefix(pictures[0]);
  } catch (err) {
    console.error("Failed to initialize image caching:", err);
    return;
  }
  // Unreadable paths count as unrecorded: recording them again reports the database's failure.
  const recorded = await localDb.getLocalImagePaths().catch(() => new Map());
  const plan = planPictures(pictures, present, recorded, prefix);
  try {
    await localDb.updateLocalImagePaths(plan.record);
  } catch (err) {
    for (const { itemId } of plan.record) {
      console.error("Failed to cache image for item " + itemId + ":", err);
    }
  }
  // Two items may share a file; the second records what the first stored.
  const written = new Set<string>();
  for (const { item, url, path } of plan.fetch) {
    try {
      if (written.has(path) || (await download(url, path))) {
        written.add(path);
        await localDb.updateLocalImagePath(item.id, path);
      }
    } catch (err) {
      console.error("Failed to cache image for item " + item.id + ":", err);
    }
  }
}

// One pass at a time: a request made while a pass runs is served by one more pass afterwards,
// over the latest list asked for.
let running: Promise<void> | null = null;
let latest: MenuItem[] | null = null;

/** Downloads each item's picture once and records its path; never fails. */
export function cacheItemImages(items: MenuItem[]): Promise<void> {
  // Without the shell there is nowhere to store files; the menu shows the server's pictures.
  if (!isDesktopShell()) return Promise.resolve();
  latest = items;
  running ??= (async () => {
    try {
      while (latest !== null) {
        const list = latest;
        latest = null;
        await runPass(list);
      }
    } finally {
      running = null;
    }
  })();
  return running;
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
