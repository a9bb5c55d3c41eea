// Figures the benchmarks share: the median and percentiles of a run, and the processes and memory
// of a program.
import { readdirSync, readFileSync } from "node:fs";

import { bench } from "vitest";

import { stopAll } from "./cleanup.js";

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The value that `p` percent of the run's values are below (nearest rank). */
export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

/** The process and all its descendants (the web engine's helpers among them), root first. */
export function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // The process ended meanwhile.
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** Proportional set size of the processes together, in MiB (unrounded). */
export function pssMiB(pids: number[]): number {
  let kib = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // The process ended meanwhile.
    }
  }
  return kib / 1024;
}

/** User plus system CPU time, in ms, of each process of the tree. */
export function cpuTimes(pids: number[]): Map<number, number> {
  const ticks = 100;
  const times = new Map<number, number>();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      times.set(pid, ((Number(fields[11]) + Number(fields[12])) * 1000) / ticks);
    } catch {
      // Gone.
    }
  }
  return times;
}

/** "host" for the program itself, else the web engine's process type (renderer, gpu-process...). */
export function processKind(pid: number, host: number): string {
  if (pid === host) return "host";
  try {
    const command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
    return /--type=([a-z-]+)/.exec(command)?.[1] ?? "other";
  } catch {
    return "other";
  }
}

/**
 * User plus system CPU time, in ms, of the main threads that a page's work falls on: the
 * program's window thread and its renderer's main thread.
 */
export function mainThreadsCpuMs(host: number): { window: number; page: number } {
  const ticks = 100;
  const mainThreadMs = (pid: number) => {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticks;
    } catch {
      return 0;
    }
  };
  const renderers = processTree(host).filter((pid) => processKind(pid, host) === "renderer");
  return {
    window: mainThreadMs(host),
    page: renderers.reduce((ms, pid) => ms + mainThreadMs(pid), 0),
  };
}

/**
 * A benchmark measured in one pass. Bench mode runs no suite hooks, so the pass stops whatever it
 * started itself.
 */
export function oneRunBench(name: string, main: () => Promise<void>): void {
  bench(
    name,
    async () => {
      try {
        await main();
      } finally {
        await stopAll();
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
}
