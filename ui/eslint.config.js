import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const bridgeBinding = {
  group: ["**/bridge", "**/bridge.ts"],
  message: "Screens reach the host only through the services in data/, server/ and bills/.",
};
const screensFromServices = {
  group: ["**/screens/**", "../screens"],
  message: "Services never depend on screens.",
};

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["screens/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [bridgeBinding] }] },
  },
  {
    files: ["data/**/*.{ts,tsx}", "server/**/*.{ts,tsx}", "bills/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [screensFromServices] }] },
  },
);
