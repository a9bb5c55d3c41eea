// What a cashier must be able to read and reach in the program's window: every control and text
// inside the window, dialog backdrops over all of it, readable contrast, error boxes in sight.
// The page reports geometry and computed colours; the verdicts are worked out here.
import type { Locator, Page } from "playwright-core";

import { contrastRatio, flatten, parseColour, requiredRatio, withOpacity } from "./contrast.js";

interface Layer {
  colour: string;
  opacity: number;
  /** A picture of unknown colours (judged as both black and white). */
  picture: boolean;
}

interface TextSample {
  where: string;
  colour: string;
  opacity: number;
  fontSizePx: number;
  fontWeight: number;
  /** What lies behind the text at its centre, front to back. */
  layers: Layer[];
}

/** Every text in the window that is not behind a covering layer, with what lies behind it. */
function textSamples(page: Page): Promise<TextSample[]> {
  return page.evaluate(() => {
    const opacityOf = (el: Element | null) => {
      let opacity = 1;
      for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      return opacity;
    };
    const alphaOf = (colour: string) => {
      const parts = colour.match(/[\d.]+/g) ?? [];
      return parts.length === 4 ? Number(parts[3]) : 1;
    };
    const isPicture = (el: Element) =>
      ["IMG", "VIDEO", "CANVAS"].includes(el.tagName) ||
      getComputedStyle(el).backgroundImage !== "none";
    const layerOf = (el: Element) => ({
      colour: getComputedStyle(el).backgroundColor,
      opacity: opacityOf(el),
      picture: isPicture(el),
    });
    // The web view cannot compute a placeholder's style: the rules that style it are applied,
    // in stylesheet order, to a probe in the field's place.
    const placeholderLook = (field: Element) => {
      const probe = document.createElement("span");
      for (const sheet of Array.from(document.styleSheets)) {
        for (const rule of Array.from(sheet.cssRules)) {
          if (!(rule instanceof CSSStyleRule)) continue;
          const applies = rule.selectorText.split(",").some((part) => {
            const match = /^(.*)::placeholder$/.exec(part.trim());
            return match !== null && (match[1] === "" || field.matches(match[1]));
          });
          if (!applies) continue;
          for (const property of Array.from(rule.style)) {
            probe.style.setProperty(property, rule.style.getPropertyValue(property));
          }
        }
      }
      field.parentElement?.append(probe);
      const look = getComputedStyle(probe);
      const result = { colour: look.color, opacity: Number(look.opacity) };
      probe.remove();
      return result;
    };
    const samples: TextSample[] = [];
    const add = (el: Element, text: string, box: DOMRect, colour: string, opacity: number) => {
      const left = Math.max(box.left, 0);
      const right = Math.min(box.right, window.innerWidth);
      const top = Math.max(box.top, 0);
      const bottom = Math.min(box.bottom, window.innerHeight);
      if (right - left < 1 || bottom - top < 1) return;
      const stack = document.elementsFromPoint((left + right) / 2, (top + bottom) / 2);
      let at = stack.indexOf(el);
      const chain: Element[] = [];
      if (at === -1) {
        // Not hit itself (no pointer events): its own layers up to the first one that is.
        at = stack.findIndex((s) => s.contains(el));
        if (at === -1) return;
        for (let e: Element | null = el; e && e !== stack[at]; e = e.parentElement) chain.push(e);
      }
      const inFront = stack.slice(0, at).filter((s) => !el.contains(s) && !s.contains(el));
      const covered = inFront.some((s) => {
        const layer = layerOf(s);
        return layer.picture || alphaOf(layer.colour) * layer.opacity >= 0.3;
      });
      if (covered) return;
      const style = getComputedStyle(el);
      samples.push({
        where: `${el.tagName.toLowerCase()} "${text.slice(0, 50)}"`,
        colour,
        opacity,
        fontSizePx: parseFloat(style.fontSize),
        fontWeight: Number(style.fontWeight),
        layers: [...chain, ...stack.slice(at)].map(layerOf),
      });
    };
    for (const el of Array.from(document.body.querySelectorAll("*"))) {
      const style = getComputedStyle(el);
      if (style.visibility !== "visible" || el.closest("svg")) continue;
      // Inactive controls are exempt from the contrast rule.
      if (el.closest(":disabled, [aria-disabled='true']")) continue;
      const opacity = opacityOf(el);
      if (opacity < 0.01) continue;
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
        if (["hidden", "checkbox", "radio"].includes(el.type)) continue;
        const box = el.getBoundingClientRect();
        if (el.value !== "") add(el, el.value, box, style.color, opacity);
        else if (el.placeholder) {
          const hint = placeholderLook(el);
          add(el, el.placeholder, box, hint.colour, opacity * hint.opacity);
        }
        continue;
      }
      if (el instanceof HTMLSelectElement) {
        const chosen = el.selectedOptions[0]?.text ?? "";
        if (chosen) add(el, chosen, el.getBoundingClientRect(), style.color, opacity);
        continue;
      }
      for (const node of Array.from(el.childNodes)) {
        const text = node.nodeType === Node.TEXT_NODE ? (node.textContent ?? "").trim() : "";
        if (text === "") continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        add(el, text, range.getBoundingClientRect(), style.color, opacity);
      }
    }
    return samples;
  });
}

/** The ratio a text reaches; a picture behind it is judged at its worst, black or white. */
function sampleRatio(sample: TextSample): number {
  const backing = (picture: string) =>
    flatten(
      sample.layers.map((layer) =>
        withOpacity(parseColour(layer.picture ? picture : layer.colour), layer.opacity),
      ),
    );
  const text = withOpacity(parseColour(sample.colour), sample.opacity);
  return Math.min(
    contrastRatio(text, backing("rgb(0, 0, 0)")),
    contrastRatio(text, backing("rgb(255, 255, 255)")),
  );
}

/** Texts below WCAG 2.1 AA (4.5 : 1, 3 : 1 for large text) against what is behind them. */
export async function contrastProblems(page: Page): Promise<string[]> {
  const problems: string[] = [];
  for (const sample of await textSamples(page)) {
    const ratio = sampleRatio(sample);
    const needed = requiredRatio(sample.fontSizePx, sample.fontWeight);
    if (ratio < needed) {
      problems.push(`${sample.where}: contrast ${ratio.toFixed(2)} : 1, needs ${needed} : 1`);
    }
  }
  return problems;
}

/**
 * Controls and texts outside the window or cut off sideways by a clipping box, and boxes that
 * scroll sideways. `scrollRows` name the boxes meant to scroll sideways (CSS selectors).
 */
export function sidewaysProblems(page: Page, scrollRows: string[] = []): Promise<string[]> {
  return page.evaluate((allowed) => {
    const problems: string[] = [];
    const name = (el: Element) => {
      const text = (el.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 40);
      const label = el.getAttribute("aria-label") ?? el.getAttribute("placeholder") ?? text;
      return `${el.tagName.toLowerCase()} "${label}"`;
    };
    const isAllowedRow = (el: Element) => allowed.some((selector) => el.matches(selector));
    const clips = (style: CSSStyleDeclaration) => style.overflowX !== "visible";
    const width = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > width + 1) {
      problems.push(`the page scrolls sideways (${document.documentElement.scrollWidth} px)`);
    }
    for (const el of Array.from(document.body.querySelectorAll("*"))) {
      const style = getComputedStyle(el);
      if (style.visibility !== "visible" || style.display === "none" || el.closest("svg")) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      if (
        (style.overflowX === "auto" || style.overflowX === "scroll") &&
        el.scrollWidth > el.clientWidth + 1 &&
        !isAllowedRow(el)
      ) {
        problems.push(`${name(el)} scrolls sideways (${el.scrollWidth} px in ${el.clientWidth})`);
      }
      const ownText = Array.from(el.childNodes).some(
        (n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? "").trim() !== "",
      );
      const control = el.matches("button, input, select, textarea, a[href], [role='button']");
      if (!ownText && !control) continue;
      if (
        ownText &&
        clips(style) &&
        style.textOverflow !== "ellipsis" &&
        el.scrollWidth > el.clientWidth + 1
      ) {
        problems.push(`${name(el)}: its text is cut off without an ellipsis`);
      }
      let left = 0;
      let right = width;
      let inRow = false;
      for (let e = el.parentElement; e && e !== document.body; e = e.parentElement) {
        const outer = getComputedStyle(e);
        if (clips(outer)) {
          if (isAllowedRow(e)) inRow = true;
          const clip = e.getBoundingClientRect();
          left = Math.max(left, clip.left);
          right = Math.min(right, clip.right);
        }
        if (outer.position === "fixed") break;
      }
      if (inRow) continue;
      if (box.left < left - 1 || box.right > right + 1) {
        problems.push(
          `${name(el)} reaches ${Math.round(box.left)}..${Math.round(box.right)} px, ` +
            `outside the visible ${Math.round(left)}..${Math.round(right)} px`,
        );
      }
    }
    return problems;
  }, scrollRows);
}

/** A modal dialog's backdrop must lie over the whole window, on top of everything else. */
export async function backdropProblems(dialog: Locator): Promise<string[]> {
  return dialog.evaluate((panel) => {
    let layer: Element | null = panel;
    while (layer && getComputedStyle(layer).position !== "fixed") layer = layer.parentElement;
    if (!layer) return ["the dialog is not in a fixed layer over the window"];
    const problems: string[] = [];
    const box = layer.getBoundingClientRect();
    const [w, h] = [window.innerWidth, window.innerHeight];
    if (box.left > 0 || box.top > 0 || box.right < w || box.bottom < h) {
      problems.push(
        `the backdrop covers ${box.left},${box.top} to ${box.right},${box.bottom} of ${w} x ${h}`,
      );
    }
    const edges = [
      [1, 1],
      [w / 2, 1],
      [w - 2, 1],
      [1, h / 2],
      [w - 2, h / 2],
      [1, h - 2],
      [w / 2, h - 2],
      [w - 2, h - 2],
    ];
    for (const [x, y] of edges) {
      const top = document.elementFromPoint(x, y);
      if (!top || !layer.contains(top)) {
        problems.push(
          `the window at ${x},${y} shows ${top?.tagName ?? "nothing"}, not the backdrop`,
        );
      }
    }
    return problems;
  });
}

/** A box must be in sight: within the window and every box that clips it, such as a scrolling body. */
export async function sightProblems(box: Locator, what: string): Promise<string[]> {
  return box.evaluate((el, what) => {
    const own = el.getBoundingClientRect();
    let view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    for (let e = el.parentElement; e && e !== document.body; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") {
        const clip = e.getBoundingClientRect();
        view = {
          left: Math.max(view.left, clip.left),
          top: Math.max(view.top, clip.top),
          right: Math.min(view.right, clip.right),
          bottom: Math.min(view.bottom, clip.bottom),
        };
      }
    }
    if (
      own.top < view.top - 1 ||
      own.bottom > view.bottom + 1 ||
      own.left < view.left - 1 ||
      own.right > view.right + 1
    ) {
      return [
        `${what} at y ${Math.round(own.top)}..${Math.round(own.bottom)} is outside the ` +
          `visible y ${Math.round(view.top)}..${Math.round(view.bottom)}`,
      ];
    }
    return [];
  }, what);
}

/** An error box must be in sight and announced. */
export async function errorSightProblems(box: Locator): Promise<string[]> {
  const announced = await box.evaluate(
    (el) => !!el.closest("[role='alert'], [aria-live='assertive'], [aria-live='polite']"),
  );
  return [
    ...(announced ? [] : ["the error box is not announced (role alert or aria-live)"]),
    ...(await sightProblems(box, "the error box")),
  ];
}

/** Everything a screen must pass: fit sideways and readable texts. */
export async function screenProblems(page: Page, scrollRows: string[] = []): Promise<string[]> {
  return [...(await sidewaysProblems(page, scrollRows)), ...(await contrastProblems(page))];
}
