import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const bridgeBinding = {
  group: ["**/bridge", "**/bridge.ts"],
  message: "Screens reach the host only through the services in data/, server/ and bills/.",
};
// SQL reaches kot.db only through localDb and the money path: a screen never holds a connection.
const sqlModules = {
  group: ["**/data/connection", "**/data/sqlBridge", "**/data/outbox", "**/data/schema"],
  message: "Screens never touch SQL: ask localDb, or the money path in money/.",
};
// The outbox, the payment queue and the raw handle belong to the money path.
const moneyPathOnly = [
  "db",
  "getDB",
  "saveOrder",
  "getUnsyncedOrders",
  "markSynced",
  "withdrawOrder",
  "getWithdrawnOrders",
  "forgetWithdrawnOrder",
  "markOrdersPaidOfflineForTable",
  "deleteOrderItemRow",
  "countUnsyncedOrdersForTable",
  "savePendingPayment",
  "getUnsyncedPendingPayments",
  "markPendingPaymentSynced",
  "getPaidNamesForTable",
  "clearBillSnapshot",
];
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
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [bridgeBinding, sqlModules] }],
      "no-restricted-syntax": [
        "error",
        {
          selector: `MemberExpression[object.name='localDb'][property.name=/^(${moneyPathOnly.join("|")})$/]`,
          message: "The outbox, the payment queue and the raw handle belong to the money path.",
        },
      ],
    },
  },
  {
    files: ["screens/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [bridgeBinding] }] },
  },
  {
    files: [
      "data/**/*.{ts,tsx}",
      "server/**/*.{ts,tsx}",
      "bills/**/*.{ts,tsx}",
      "money/**/*.{ts,tsx}",
    ],
    rules: { "no-restricted-imports": ["error", { patterns: [screensFromServices] }] },
  },
);
