/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./*.{ts,tsx}", "./screens/**/*.{ts,tsx}"],
  theme: { extend: {} },
  plugins: [],
};
