// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { preprocessCSS, resolveConfig } from "vite";
import { expect, it } from "vitest";

it("the page's sheet spaces and divides children without a sibling combinator", async () => {
  const file = join(import.meta.dirname, "index.css");
  const config = await resolveConfig({ root: import.meta.dirname, logLevel: "silent" }, "build");
  const { code } = await preprocessCSS(readFileSync(file, "utf8"), file, config);
  expect(code).not.toContain("~");
  for (const name of [".space-y-8", ".divide-y"]) {
    expect(code).toContain(`${name} > :not([hidden]):not(:first-child)`);
  }
});
