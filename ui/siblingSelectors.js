// Tailwind 3 spaces and divides a box's children with `> :not([hidden]) ~ :not([hidden])`. With
// a sibling combinator in the sheet, every row a windowed list takes out at its top restyles all
// the rows after it, the whole window, on each scrolled frame. `:not(:first-child)` picks the same
// children (the page sets no `hidden` attribute) and restyles only the row that becomes first.
const SIBLINGS = />\s*:not\(\[hidden\]\)\s*~\s*:not\(\[hidden\]\)/g;

export default function siblingSelectors() {
  return {
    postcssPlugin: "sibling-selectors",
    Rule(rule) {
      rule.selector = rule.selector.replace(SIBLINGS, "> :not([hidden]):not(:first-child)");
    },
  };
}
siblingSelectors.postcss = true;
