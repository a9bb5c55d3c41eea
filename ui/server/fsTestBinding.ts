// Test file-system and path bridge over a temporary application data folder, scoped to "thumbnails".
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { CommandHandler } from "../data/testShell";

export function createFsTestBinding(appData: string): Record<string, CommandHandler> {
  const scope = path.join(appData, "thumbnails");
  const resolveScoped = (relative: string): string => {
    const full = path.resolve(appData, relative);
    if (full !== scope && !full.startsWith(scope + path.sep)) throw `forbidden path: ${relative}`;
    return full;
  };
  return {
    "plugin:fs|exists": (p) => existsSync(resolveScoped((p as { path: string }).path)),
    "plugin:fs|mkdir": (p) => {
      mkdirSync(resolveScoped((p as { path: string }).path), { recursive: true });
      return null;
    },
    "plugin:fs|read_dir": (p) => {
      const folder = resolveScoped((p as { path: string }).path);
      return readdirSync(folder).map((name) => {
        const entry = statSync(path.join(folder, name));
        return { name, isDirectory: entry.isDirectory(), isFile: entry.isFile(), isSymlink: false };
      });
    },
    "plugin:fs|write_file": (p, options) => {
      const target = resolveScoped(decodeURIComponent(options?.headers?.path ?? ""));
      writeFileSync(target, p as Uint8Array);
      return null;
    },
    "plugin:path|join": (p) => path.join(...(p as { paths: string[] }).paths),
    "plugin:path|resolve_directory": (p) => path.join(appData, (p as { path: string }).path),
  };
}
