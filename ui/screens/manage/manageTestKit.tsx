// Shared set-up of the management screens' tests: a server client stub that answers, silenced dialogs.
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { afterEach, beforeEach, vi, type Mock } from "vitest";

export interface ApiStub {
  get: Mock;
  post: Mock;
  put: Mock;
  delete: Mock;
}

export function reply(data: unknown) {
  return Promise.resolve({ data, status: 200, config: {}, headers: {} });
}

/**
 * Before each test: reads answer `readData(path)`, writes answer an empty record, alert and
 * console.error are silenced and confirm says yes. After each: the screen and the spies go.
 */
export function stubServerPerTest(api: ApiStub, readData: (path: string) => unknown) {
  beforeEach(() => {
    for (const fn of Object.values(api)) fn.mockReset();
    api.get.mockImplementation((path: string) => reply(readData(path)));
    api.post.mockImplementation(() => reply({}));
    api.put.mockImplementation(() => reply({}));
    api.delete.mockImplementation(() => reply({}));
    vi.spyOn(window, "alert").mockImplementation(() => {});
    vi.spyOn(window, "confirm").mockReturnValue(true);
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });
}

/** Renders the screen and waits for its heading, past the loading spinner. */
export async function openScreen(ui: ReactElement, heading: string) {
  const user = userEvent.setup();
  render(ui);
  await screen.findByText(heading);
  return user;
}

export const dialog = () => screen.getByRole("dialog");
export const field = (label: string) => within(dialog()).getByLabelText(label) as HTMLInputElement;
