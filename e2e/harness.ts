// The end-to-end harness: the real program, its billing server, keyring and printer, per test file.
export { stopAll } from "./lib/cleanup.js";
export {
  startDemoServer,
  type DemoServer,
  type FaultSpec,
  type RecordedRequest,
} from "./lib/demoServer.js";
export { startDisplay, type Display } from "./lib/display.js";
export { useJourney, type Journey, type JourneyOptions } from "./lib/journey.js";
export { startKeyring, type Keyring } from "./lib/keyring.js";
export { artifactsDir, buildDir, programsBuilt } from "./lib/paths.js";
export { startPrinter, type Printer } from "./lib/printer.js";
export { waitUntil } from "./lib/processes.js";
export { signIn } from "./lib/signIn.js";
export { launchTill, programEnv, Till, type InvokeResult, type LaunchOptions } from "./lib/till.js";
