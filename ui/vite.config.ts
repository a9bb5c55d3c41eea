import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page is embedded in the desktop program, whose web view is Chromium 102.
export default defineConfig({
  plugins: [react()],
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir: process.env.PELMORA_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test-setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // Budgets for a busy 2-core machine: a test walks several waits of up to 15 s each.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
