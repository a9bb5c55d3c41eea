import plugin from "tailwindcss/plugin";

/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./*.{ts,tsx}", "./screens/**/*.{ts,tsx}"],
  // `short:` tightens screens that must fit the program's 600 px high window.
  theme: { extend: { screens: { short: { raw: "(max-height: 640px)" } } } },
  plugins: [
    // `light:` styles an element while the light theme is on: the role colours (green, red, amber
    // ...) need darker shades there to stay readable on the light backgrounds.
    plugin(({ addVariant }) => addVariant("light", ':root[data-theme="light"] &')),
  ],
};
