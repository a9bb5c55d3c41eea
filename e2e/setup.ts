// Ends whatever a test file started, even when the file forgets to.
import { afterAll } from "vitest";

import { stopAll } from "./harness.js";

afterAll(stopAll);
