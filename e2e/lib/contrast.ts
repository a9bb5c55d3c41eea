// Colour arithmetic of the contrast check: computed CSS colours, layers composited, WCAG ratios.

export interface Rgba {
  /** Channels 0 to 255. */
  r: number;
  g: number;
  b: number;
  /** 0 (transparent) to 1 (opaque). */
  a: number;
}

export const TRANSPARENT: Rgba = { r: 0, g: 0, b: 0, a: 0 };

/** A computed colour as the web view reports it: `rgb(r, g, b)` or `rgba(r, g, b, a)`. */
export function parseColour(text: string): Rgba {
  const match = /^rgba?\(([^)]+)\)$/.exec(text.trim());
  if (!match) throw new Error(`not a computed colour: ${text}`);
  const parts = match[1]
    .split(/[\s,/]+/)
    .filter(Boolean)
    .map(Number);
  const [r, g, b, a = 1] = parts;
  if (parts.length < 3 || parts.some((p) => !Number.isFinite(p))) {
    throw new Error(`not a computed colour: ${text}`);
  }
  return { r, g, b, a };
}

export function withOpacity(colour: Rgba, opacity: number): Rgba {
  return { ...colour, a: colour.a * opacity };
}

/** `top` painted over `bottom` (source-over). */
export function over(top: Rgba, bottom: Rgba): Rgba {
  const a = top.a + bottom.a * (1 - top.a);
  if (a === 0) return TRANSPARENT;
  const mix = (t: number, b: number) => (t * top.a + b * bottom.a * (1 - top.a)) / a;
  return { r: mix(top.r, bottom.r), g: mix(top.g, bottom.g), b: mix(top.b, bottom.b), a };
}

/**
 * What shows through a stack of layers listed front to back: composited from the first opaque
 * layer upward. A stack without an opaque layer stands on the web view's white canvas.
 */
export function flatten(layersFrontToBack: Rgba[]): Rgba {
  const opaqueAt = layersFrontToBack.findIndex((layer) => layer.a >= 1);
  const base = opaqueAt === -1 ? { r: 255, g: 255, b: 255, a: 1 } : layersFrontToBack[opaqueAt];
  const above = opaqueAt === -1 ? layersFrontToBack : layersFrontToBack.slice(0, opaqueAt);
  return above.reduceRight((below, layer) => over(layer, below), base);
}

function relativeLuminance({ r, g, b }: Rgba): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** WCAG 2.1 contrast ratio of a text colour (possibly translucent) on an opaque background. */
export function contrastRatio(text: Rgba, background: Rgba): number {
  const shown = over(text, background);
  const [light, dark] = [relativeLuminance(shown), relativeLuminance(background)].sort(
    (x, y) => y - x,
  );
  return (light + 0.05) / (dark + 0.05);
}

/** WCAG's large text: at least 18 pt, or 14 pt in bold. */
export function isLargeText(fontSizePx: number, fontWeight: number): boolean {
  return fontSizePx >= 24 || (fontSizePx >= 18.66 && fontWeight >= 700);
}

/** The least ratio WCAG 2.1 AA asks for such text. */
export function requiredRatio(fontSizePx: number, fontWeight: number): number {
  return isLargeText(fontSizePx, fontWeight) ? 3 : 4.5;
}
