// A private X display (Xvfb) for journeys that need a real window system, such as closing the
// window the way its close button does.
import { join } from "node:path";

import { registerStop } from "./cleanup.js";
import { e2eDir } from "./paths.js";
import { baseEnv, run, startProcess } from "./processes.js";

const READY_TIMEOUT_MS = 10_000;

export interface Display {
  /** Give these to a program so that it opens its window on this display. */
  env: { DISPLAY: string; QT_QPA_PLATFORM: string };
  /** Asks every window with this title to close (WM_DELETE_WINDOW); false when none was found. */
  closeWindow(title: string): Promise<boolean>;
  /** Saves the picture of the shown window with this title as a PNG; false when none is shown. */
  windowShot(title: string, file: string): Promise<boolean>;
  stop(): Promise<void>;
}

export async function startDisplay(): Promise<Display> {
  // -displayfd picks a free display number and prints it once the server accepts clients.
  const server = startProcess(
    "Xvfb",
    ["-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
    { env: baseEnv() },
  );
  const stop = registerStop(async () => {
    await server.stop();
  });
  try {
    const number = (await server.waitForLine(/^(\d+)$/, READY_TIMEOUT_MS))[1];
    const env = { DISPLAY: `:${number}`, QT_QPA_PLATFORM: "xcb" };
    const helper = async (script: string, args: string[]) => {
      const result = await run("/usr/bin/python3", [join(e2eDir, "lib", script), ...args], {
        ...baseEnv(),
        DISPLAY: env.DISPLAY,
      });
      return result.code === 0;
    };
    const closeWindow = (title: string) => helper("close_window.py", [title]);
    const windowShot = (title: string, file: string) => helper("window_shot.py", [title, file]);
    return { env, closeWindow, windowShot, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}
