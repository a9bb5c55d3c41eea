// The set-up most journeys share: a demo server, a keyring, a printer when asked, the program on
// them and, unless told otherwise, signed in. Hooks of the describe block it is called in.
import { afterAll, beforeAll } from "vitest";

import { startDemoServer, type DemoServer } from "./demoServer.js";
import { startKeyring, type Keyring } from "./keyring.js";
import { startPrinter, type Printer } from "./printer.js";
import { signIn } from "./signIn.js";
import { launchTill, type Till } from "./till.js";

export interface Journey {
  server: DemoServer;
  keyring: Keyring;
  /** Only with `printer: true`. */
  printer: Printer;
  till: Till;
}

export interface JourneyOptions {
  printer?: boolean;
  /** Default true. */
  signedIn?: boolean;
  /** Runs on the server before the program starts (extra tables, orders ...). */
  prepare?: (server: DemoServer) => Promise<void>;
}

/** The parts, filled in by the block's `beforeAll`: read them inside tests and hooks only. */
export function useJourney(options: JourneyOptions = {}): Journey {
  const journey = {} as Journey;
  beforeAll(async () => {
    journey.server = await startDemoServer();
    journey.keyring = await startKeyring();
    if (options.printer) journey.printer = await startPrinter();
    await options.prepare?.(journey.server);
    journey.till = await launchTill({ keyring: journey.keyring, printer: journey.printer });
    if (options.signedIn ?? true) await signIn(journey.till, journey.server);
  });
  afterAll(async () => {
    await journey.till?.stop();
    await journey.printer?.stop();
    await journey.keyring?.stop();
    await journey.server?.stop();
  });
  return journey;
}
