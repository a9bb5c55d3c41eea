import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// An eventual effect (a render after a real loopback call) can take seconds on a busy 2-core
// machine; a wrong result still fails as soon as the wait ends.
configure({ asyncUtilTimeout: 15_000 });
