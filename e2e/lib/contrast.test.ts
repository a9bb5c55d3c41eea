import { describe, expect, it } from "vitest";

import { contrastRatio, flatten, parseColour, requiredRatio, withOpacity } from "./contrast.js";

const c = parseColour;

describe("contrast arithmetic", () => {
  it.each([
    ["rgb(0, 0, 0)", "rgb(255, 255, 255)", 21],
    ["rgb(255, 255, 255)", "rgb(255, 255, 255)", 1],
    // slate-400 on the dark sidebar, and the light theme's muted text on white.
    ["rgb(148, 163, 184)", "rgb(15, 23, 42)", 6.96],
    ["rgb(71, 85, 105)", "rgb(255, 255, 255)", 7.58],
    // The same text at half strength on white.
    ["rgba(0, 0, 0, 0.5)", "rgb(255, 255, 255)", 3.98],
  ])("%s on %s is %f : 1", (text, background, ratio) => {
    expect(contrastRatio(c(text), c(background))).toBeCloseTo(ratio, 1);
  });

  it("composites translucent layers from the first opaque one upward", () => {
    // A white glass tint at 5 % over black, under a black 80 % backdrop: the backdrop is in front.
    const layers = [c("rgba(0, 0, 0, 0.8)"), c("rgba(255, 255, 255, 0.05)"), c("rgb(0, 0, 0)")];
    const shown = flatten(layers);
    expect(shown.a).toBe(1);
    expect(shown.r).toBeCloseTo(255 * 0.05 * 0.2, 5);
    // Layers behind the first opaque one do not show.
    expect(flatten([c("rgb(10, 20, 30)"), c("rgb(255, 255, 255)")])).toEqual(c("rgb(10, 20, 30)"));
    // No opaque layer at all: the white canvas.
    expect(flatten([withOpacity(c("rgb(0, 0, 0)"), 0.5)]).r).toBeCloseTo(127.5, 5);
  });

  it("reads both colour spellings and refuses anything else", () => {
    expect(c("rgba(1, 2, 3, 0.25)")).toEqual({ r: 1, g: 2, b: 3, a: 0.25 });
    expect(c("rgb(1 2 3 / 0.5)")).toEqual({ r: 1, g: 2, b: 3, a: 0.5 });
    expect(() => c("color(srgb 1 0 0)")).toThrow();
  });

  it.each([
    [16, 400, 4.5],
    [24, 400, 3],
    [18.66, 700, 3],
    [18.66, 600, 4.5],
    [20, 700, 3],
  ])("text of %f px at weight %i needs %f : 1", (size, weight, ratio) => {
    expect(requiredRatio(size, weight)).toBe(ratio);
  });
});
