import plugin from "tailwindcss/plugin";

/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./*.{ts,tsx}", "./screens/**/*.{ts,tsx}"],
  // The defaults behind transforms, shadows, rings and filters go on the classes that use them, not
  // on every element: forty custom properties on each element made styling the rows a scrolled list
  // takes in cost twice as long.
  experimental: { optimizeUniversalDefaults: true },
  // `short:` tightens screens that must fit the program's 600 px high window.
  theme: { extend: { screens: { short: { raw: "(max-height: 640px)" } } } },
  plugins: [
    // `light:` styles an element while the light theme is on: the role colours (green, red, amber
    // ...) need darker shades there to stay readable on the light backgrounds.
    plugin(({ addVariant }) => addVariant("light", ':root[data-theme="light"] &')),
  ],
};
