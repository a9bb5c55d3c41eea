// Signs the program in to the demo billing server through its sign-in screen.
import type { DemoServer } from "./demoServer.js";
import type { Till } from "./till.js";

/**
 * Fills the form with the demo account and waits for the dashboard, or for the locked screen of
 * an order placed before a restart and not paid yet, which comes back in its place.
 */
export async function signIn(
  till: Till,
  server: Pick<DemoServer, "url" | "email" | "password">,
): Promise<void> {
  await till.page.locator("#login-api-base").fill(server.url);
  await till.page.locator("#login-email").fill(server.email);
  await till.page.locator("#login-password").fill(server.password);
  await till.page.getByRole("button", { name: /Sign In/ }).click();
  await till.page
    .getByText("Takeaway order")
    .or(till.page.getByText("KOT sent — pay to complete"))
    .first()
    .waitFor({ timeout: 30_000 });
}
