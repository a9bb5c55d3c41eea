// Where the journeys find the built programs and keep their temporary folders and screenshots.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const e2eDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const repoRoot = resolve(e2eDir, "..");
export const artifactsDir = join(e2eDir, "artifacts");

/** PELMORA_BUILD_DIR (absolute, or relative to the repository), default build/. */
export function buildDir(): string {
  const configured = process.env.PELMORA_BUILD_DIR;
  if (!configured) return join(repoRoot, "build");
  return isAbsolute(configured) ? configured : resolve(repoRoot, configured);
}

/** Whether the program and the demo billing server have both been built. */
export function programsBuilt(): boolean {
  const root = buildDir();
  return (
    existsSync(join(root, "host/pelmora")) &&
    existsSync(join(root, "tools/demo-server/pelmora-demo-server"))
  );
}

/** The first of `candidates` (relative to the build folder) that exists. */
export function builtProgram(name: string, candidates: string[]): string {
  const root = buildDir();
  for (const candidate of candidates) {
    const path = join(root, candidate);
    if (existsSync(path)) return path;
  }
  throw new Error(
    `${name} not found under ${root} (looked for ${candidates.join(", ")}); ` +
      "build it with cmake or set PELMORA_BUILD_DIR",
  );
}

/** A fresh private folder; `remove` deletes it. */
export function makeTempDir(prefix: string): { path: string; remove(): void } {
  const path = mkdtempSync(join(tmpdir(), `pelmora-${prefix}-`));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

export function ensureDir(path: string, mode?: number): string {
  mkdirSync(path, { recursive: true, mode });
  return path;
}
