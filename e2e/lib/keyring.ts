// A private Secret Service: its own D-Bus session bus and an unlocked gnome-keyring on it.
import { join } from "node:path";

import { registerStop } from "./cleanup.js";
import { ensureDir, makeTempDir } from "./paths.js";
import { baseEnv, run, startProcess, waitUntil, withCleanup } from "./processes.js";

const READY_TIMEOUT_MS = 10_000;

export interface Keyring {
  /** Give these to a program so that its token store talks to this keyring. */
  env: { DBUS_SESSION_BUS_ADDRESS: string };
  stop(): Promise<void>;
}

export async function startKeyring(): Promise<Keyring> {
  const dir = makeTempDir("keyring");
  const home = ensureDir(join(dir.path, "home"));
  const runtime = ensureDir(join(dir.path, "run"), 0o700);
  const env = { ...baseEnv(), HOME: home, XDG_RUNTIME_DIR: runtime };

  // --nofork keeps the bus our own child, so it ends by the pid we hold.
  const bus = withCleanup(dir, () =>
    startProcess(
      "dbus-daemon",
      [
        "--session",
        "--nofork",
        "--print-address=1",
        `--address=unix:path=${join(dir.path, "bus")}`,
      ],
      { env },
    ),
  );
  let keyring: ReturnType<typeof startProcess> | undefined;
  const stop = registerStop(async () => {
    await keyring?.stop();
    await bus.stop();
    dir.remove();
  });
  try {
    const address = (await bus.waitForLine(/^(unix:\S+)$/, READY_TIMEOUT_MS))[1];
    const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
    // A non-empty password: with an empty one no login keyring is created. No DISPLAY: a locked
    // keyring would open a prompter and hang.
    keyring = startProcess(
      "gnome-keyring-daemon",
      ["--foreground", "--unlock", "--components=secrets"],
      { env: busEnv, stdin: "pelmora-test-keyring" },
    );
    const running = keyring;
    // Calling before the name has an owner would let D-Bus activate a second, locked daemon.
    await waitUntil(
      "org.freedesktop.secrets on the private bus",
      async () => {
        if (running.hasExited()) {
          throw new Error(`gnome-keyring-daemon ended: ${running.output()}`);
        }
        const reply = await run(
          "dbus-send",
          [
            "--session",
            "--print-reply",
            "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner",
            "string:org.freedesktop.secrets",
          ],
          busEnv,
          2_000,
        );
        return reply.code === 0 && /boolean true/.test(reply.stdout);
      },
      READY_TIMEOUT_MS,
    );
    return { env: { DBUS_SESSION_BUS_ADDRESS: address }, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}
