// A start-up that fails is told: the reason on standard error and exit code 101, and a message
// box as well where a display exists, so that a desktop user sees it.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  artifactsDir,
  programEnv,
  programsBuilt,
  startDisplay,
  waitUntil,
  type Display,
} from "./harness.js";
import { builtProgram, makeTempDir } from "./lib/paths.js";
import { sleep, startProcess, type Started } from "./lib/processes.js";

const built = programsBuilt();
const BOX_TITLE = "Pelmora Till could not start";
const EXIT_BOUND_MS = 30_000;

describe.skipIf(!built)("a start-up that fails", () => {
  const dir = makeTempDir("startup-failure");
  let display: Display | undefined;
  let appData: string;
  let reason: string;

  beforeAll(async () => {
    display = await startDisplay();
    // A plain file where the program's data folder belongs: nothing can be made below it, for
    // root as for anyone else.
    appData = join(dir.path, "data", "com.quorvel.pelmora");
    mkdirSync(join(dir.path, "data"), { recursive: true });
    writeFileSync(appData, "");
    reason = `error while running corvane application: plugin http: cannot create the folder of the cookie jar ${appData}`;
  });
  afterAll(async () => {
    await display?.stop();
    dir.remove();
  });

  const start = (env: Record<string, string>): Started =>
    startProcess(builtProgram("pelmora", ["host/pelmora"]), [], {
      env: programEnv(dir.path, { env }),
      cwd: dir.path,
    });
  const ended = (proc: Started) =>
    Promise.race([proc.exited, sleep(EXIT_BOUND_MS).then(() => "still running")]);

  it("ends with code 101 and the reason on standard error when there is no display", async () => {
    const proc = start({});
    expect(await ended(proc)).toBe(101);
    expect(proc.output()).toContain(reason);
  });

  it("shows the reason in a message box on a display and ends once it is closed", async () => {
    const proc = start(display!.env);
    try {
      const shot = join(artifactsDir, "startup-failure-box.png");
      mkdirSync(artifactsDir, { recursive: true });
      await waitUntil("the failure box", () => display!.windowShot(BOX_TITLE, shot), 30_000, 200);
      // Shot again once the box has surely painted itself.
      await sleep(500);
      expect(await display!.windowShot(BOX_TITLE, shot)).toBe(true);
      expect(proc.output()).toContain(reason);
      expect(proc.hasExited()).toBe(false);

      expect(await display!.closeWindow(BOX_TITLE)).toBe(true);
      expect(await ended(proc)).toBe(101);
    } finally {
      await proc.stop("SIGKILL");
    }
  });
});
