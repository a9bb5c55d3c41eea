// The tables board as a cashier uses it.
import type { Till } from "./till.js";

/** Opens the order-taking screen of the table whose card shows `number`. */
export async function openTable(till: Till, number: string): Promise<void> {
  await till.page
    .getByTestId("table-card")
    .filter({ hasText: number })
    .getByRole("button")
    .first()
    .click();
  await till.page.getByPlaceholder("Search items...").waitFor();
}
