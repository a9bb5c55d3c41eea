// A private printer for the journeys: a cupsd of our own with a file-backed pass-through queue,
// or, where cupsd cannot start here, a recording `lp` placed first on PATH.
import { chmodSync, existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { delimiter, join } from "node:path";

import { registerStop } from "./cleanup.js";
import { ensureDir, makeTempDir } from "./paths.js";
import { baseEnv, freePort, run, startProcess, waitUntil, withCleanup } from "./processes.js";

const PRINTER_NAME = "pelmora-test";
const READY_TIMEOUT_MS = 15_000;
const JOBS_TIMEOUT_MS = 15_000;

export interface Printer {
  printerName: string;
  /** "cups" when a real private cupsd prints; "recording" for the stand-in `lp`. */
  mode: "cups" | "recording";
  /** Give these to the program so that its `lp` reaches this printer. */
  env: Record<string, string>;
  /** The text of every job so far, oldest first, once all submitted jobs are done; "" for a job
   *  that printed nothing. */
  jobs(): Promise<string[]>;
  stop(): Promise<void>;
}

export async function startPrinter(): Promise<Printer> {
  try {
    return await startCups();
  } catch (err) {
    console.warn(`Private cupsd could not start, recording lp instead: ${(err as Error).message}`);
    return startRecordingLp();
  }
}

// cupsd 2.4 writes nothing for a raw queue with a file device; a PPD that passes text through
// gziptoany does, byte for byte.
const PASS_THROUGH_PPD = `*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASSTHRU.PPD"
*Manufacturer: "Pelmora"
*Product: "(Pass-through)"
*ModelName: "Pelmora pass-through"
*ShortNickName: "Pelmora pass-through"
*NickName: "Pelmora pass-through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "text/plain 0 gziptoany"
*cupsFilter: "application/octet-stream 0 gziptoany"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Roll
*PageSize Roll: "<</PageSize[216 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Roll
*ImageableArea Roll: "0 0 216 792"
*DefaultPaperDimension: Roll
*PaperDimension Roll: "216 792"
`;

async function startCups(): Promise<Printer> {
  const dir = makeTempDir("cups");
  for (const sub of ["spool", "cache", "state", "log"]) ensureDir(join(dir.path, sub));
  // Filters run as the lp user: they need to write the temporary files and the device file.
  const tmp = ensureDir(join(dir.path, "tmp"));
  const out = ensureDir(join(dir.path, "out"));
  chmodSync(tmp, 0o1777);
  chmodSync(out, 0o777);
  const port = await freePort();
  const conf = join(dir.path, "cupsd.conf");
  const filesConf = join(dir.path, "cups-files.conf");
  writeFileSync(
    conf,
    [
      `Listen 127.0.0.1:${port}`,
      "LogLevel warn",
      "Browsing No",
      "WebInterface No",
      "DefaultAuthType None",
      // Keeps each job's document, so every job's text can be read after the next one printed.
      "PreserveJobFiles Yes",
      "<Location />",
      "  Order allow,deny",
      "  Allow from 127.0.0.1",
      "</Location>",
      "<Policy default>",
      "  JobPrivateAccess all",
      "  JobPrivateValues none",
      "  SubscriptionPrivateAccess all",
      "  SubscriptionPrivateValues none",
      "  <Limit All>",
      "    Order allow,deny",
      "    Allow from 127.0.0.1",
      "  </Limit>",
      "</Policy>",
      "",
    ].join("\n"),
  );
  writeFileSync(
    filesConf,
    [
      `ServerRoot ${dir.path}`,
      `RequestRoot ${join(dir.path, "spool")}`,
      `TempDir ${tmp}`,
      `CacheDir ${join(dir.path, "cache")}`,
      `StateDir ${join(dir.path, "state")}`,
      `AccessLog ${join(dir.path, "log", "access_log")}`,
      `ErrorLog ${join(dir.path, "log", "error_log")}`,
      `PageLog ${join(dir.path, "log", "page_log")}`,
      "FileDevice Yes",
      "Sandboxing Relaxed",
      "",
    ].join("\n"),
  );
  const ppd = join(dir.path, "passthru.ppd");
  writeFileSync(ppd, PASS_THROUGH_PPD);

  const env = { CUPS_SERVER: `127.0.0.1:${port}`, LC_ALL: "C" };
  const clientEnv = { ...baseEnv(), ...env };
  const cupsd = withCleanup(dir, () =>
    startProcess("cupsd", ["-f", "-c", conf, "-s", filesConf], { env: clientEnv }),
  );
  const stop = registerStop(async () => {
    await cupsd.stop();
    dir.remove();
  });
  try {
    await waitUntil(
      "the private cupsd to accept requests",
      async () => {
        if (cupsd.hasExited()) throw new Error(`cupsd ended: ${cupsd.output()}`);
        const status = await run("lpstat", ["-r"], clientEnv, 2_000);
        return status.code === 0 && /scheduler is running/.test(status.stdout);
      },
      READY_TIMEOUT_MS,
      100,
    );
    const device = `file://${join(out, "printed")}`;
    const added = await run(
      "lpadmin",
      ["-p", PRINTER_NAME, "-E", "-v", device, "-P", ppd],
      clientEnv,
      READY_TIMEOUT_MS,
    );
    if (added.code !== 0) throw new Error(`lpadmin failed: ${added.stderr}`);
  } catch (err) {
    await stop();
    throw err;
  }

  const jobs = async () => {
    await waitUntil(
      "every print job to complete",
      async () => {
        const pending = await run("lpstat", ["-o", PRINTER_NAME], clientEnv, 5_000);
        return pending.code === 0 && pending.stdout.trim() === "";
      },
      JOBS_TIMEOUT_MS,
      100,
    );
    const done = await run("lpstat", ["-W", "completed", "-o", PRINTER_NAME], clientEnv, 5_000);
    const ids = [...done.stdout.matchAll(new RegExp(`^${PRINTER_NAME}-(\\d+)\\s`, "gm"))]
      .map((m) => Number(m[1]))
      .sort((a, b) => a - b);
    return ids.map((id) => {
      const document = join(dir.path, "spool", `d${String(id).padStart(5, "0")}-001`);
      // A job whose lp was killed before it sent its text completes without a document.
      return existsSync(document) ? readFileSync(document, "utf8") : "";
    });
  };
  return { printerName: PRINTER_NAME, mode: "cups", env, jobs, stop };
}

async function startRecordingLp(): Promise<Printer> {
  const dir = makeTempDir("lp");
  const bin = ensureDir(join(dir.path, "bin"));
  const jobsDir = ensureDir(join(dir.path, "jobs"));
  const script = join(bin, "lp");
  writeFileSync(
    script,
    [
      "#!/bin/sh",
      "# Stands in for CUPS lp in tests: records each job's arguments and text.",
      `dir='${jobsDir}'`,
      `if [ "$1" != "-d" ] || [ "$2" != '${PRINTER_NAME}' ]; then`,
      '  echo "lp: The printer or class does not exist." >&2',
      "  exit 1",
      "fi",
      'n=$(($(ls "$dir" | grep -c "\\.txt$") + 1))',
      'n=$(printf %05d "$n")',
      'printf \'%s\\n\' "$@" > "$dir/$n.args"',
      'cat > "$dir/$n.txt"',
      'echo "request id is recorded-$n (0 file(s))"',
      "",
    ].join("\n"),
  );
  chmodSync(script, 0o755);
  const env = { PATH: [bin, process.env.PATH ?? ""].join(delimiter) };
  const stop = registerStop(async () => dir.remove());
  const jobs = async () => {
    if (!existsSync(jobsDir)) return [];
    return readdirSync(jobsDir)
      .filter((name) => name.endsWith(".txt"))
      .sort()
      .map((name) => readFileSync(join(jobsDir, name), "utf8"));
  };
  return { printerName: PRINTER_NAME, mode: "recording", env, jobs, stop };
}
