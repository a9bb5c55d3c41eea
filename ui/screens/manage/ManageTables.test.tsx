import { render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { DiningTable } from "../../types";
import { ManageTables } from "./ManageTables";
import { dialog, field, openScreen, stubServerPerTest } from "./manageTestKit";

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), delete: vi.fn() }));
vi.mock("../../server/apiClient", () => ({ apiClient: api }));

const table = (fields: Partial<DiningTable>): DiningTable => ({
  id: 1,
  table_number: "T-01",
  name: "Window",
  capacity: 4,
  location: "Ground Floor",
  status: "available",
  ...fields,
});

const serverTables = [
  table({ id: 1 }),
  table({ id: 2, table_number: "T-02", name: null, capacity: 6, location: "" }),
  table({ id: 5, table_number: "T-05", name: "Corner", capacity: null, location: null }),
];

const openTables = () => openScreen(<ManageTables />, "Manage Tables");

stubServerPerTest(api, () => ({ tables: serverTables }));

// Typing through user-event is slow on a loaded machine.
describe("ManageTables", () => {
  it("shows the spinner first, then one card per server table with its chips", async () => {
    render(<ManageTables />);
    expect(screen.getByText("Loading tables...")).toBeInTheDocument();
    const cards = await screen.findAllByTestId("table-card");
    expect(api.get).toHaveBeenCalledWith("/billing/tables");
    expect(cards).toHaveLength(3);
    expect(cards[0]).toHaveTextContent("T-01");
    expect(cards[0]).toHaveTextContent("Window");
    expect(cards[0]).toHaveTextContent("Ground Floor");
    // Without a location only the capacity chip shows.
    expect(within(cards[1]).getByText(/Seats/).parentElement?.children).toHaveLength(1);
    expect(cards[1]).toHaveTextContent("6 Seats");
  });

  it("keeps the header and Add Table over an empty grid when the server is out of reach", async () => {
    api.get.mockRejectedValue("error sending request");
    await openTables();
    expect(screen.getByRole("button", { name: "Add Table" })).toBeInTheDocument();
    expect(screen.queryAllByTestId("table-card")).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith("Failed to fetch tables:", "error sending request");
  });

  it("adds a table with blank name and location sent as empty texts, then reloads", async () => {
    const user = await openTables();
    await user.click(screen.getByRole("button", { name: "Add Table" }));
    expect(within(dialog()).getByText("Add New Table")).toBeInTheDocument();
    expect(field("Capacity *").value).toBe("4");
    await user.type(field("Table Number / Code *"), " T-09 ");
    await user.click(screen.getByRole("button", { name: "Save Table" }));

    expect(api.post).toHaveBeenCalledWith("/billing/tables", {
      table_number: " T-09 ",
      name: "",
      capacity: 4,
      location: "",
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(api.get).toHaveBeenCalledTimes(2);
  });

  it.each([["0"], ["-3"], [""]])("refuses to submit with capacity %j", async (capacity) => {
    const user = await openTables();
    await user.click(screen.getByRole("button", { name: "Add Table" }));
    await user.type(field("Table Number / Code *"), "T-10");
    await user.clear(field("Capacity *"));
    if (capacity) await user.type(field("Capacity *"), capacity);
    await user.click(screen.getByRole("button", { name: "Save Table" }));
    expect(api.post).not.toHaveBeenCalled();
    expect(dialog()).toBeInTheDocument();
  });

  it("refuses to submit without a table number", async () => {
    const user = await openTables();
    await user.click(screen.getByRole("button", { name: "Add Table" }));
    await user.click(screen.getByRole("button", { name: "Save Table" }));
    expect(api.post).not.toHaveBeenCalled();
  });

  it("edits a table without capacity only once the capacity is filled, as a whole number", async () => {
    const user = await openTables();
    const card = (await screen.findAllByTestId("table-card"))[2];
    await user.click(within(card).getByRole("button", { name: "Edit table" }));
    expect(within(dialog()).getByText("Edit Table")).toBeInTheDocument();
    expect(field("Table Number / Code *").value).toBe("T-05");
    expect(field("Table Name / Label").value).toBe("Corner");
    expect(field("Capacity *").value).toBe("");
    expect(field("Location").value).toBe("");

    await user.click(screen.getByRole("button", { name: "Save Table" }));
    expect(api.put).not.toHaveBeenCalled();

    await user.type(field("Capacity *"), "8.6");
    await user.click(screen.getByRole("button", { name: "Save Table" }));
    expect(api.put).toHaveBeenCalledWith("/billing/tables/5", {
      table_number: "T-05",
      name: "Corner",
      capacity: 8,
      location: "",
    });
  });

  it("opens an empty form with capacity 4 after a cancelled edit", async () => {
    const user = await openTables();
    const card = (await screen.findAllByTestId("table-card"))[1];
    await user.click(within(card).getByRole("button", { name: "Edit table" }));
    await user.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: "Add Table" }));
    expect(within(dialog()).getByText("Add New Table")).toBeInTheDocument();
    expect(field("Table Number / Code *").value).toBe("");
    expect(field("Capacity *").value).toBe("4");
  });

  it("keeps the dialog and its values open after a refused save, without reloading", async () => {
    api.post.mockRejectedValue(Object.assign(new Error("Request failed (422)"), { response: {} }));
    const user = await openTables();
    await user.click(screen.getByRole("button", { name: "Add Table" }));
    await user.type(field("Table Number / Code *"), "T-01");
    await user.type(field("Location"), "Patio");
    await user.click(screen.getByRole("button", { name: "Save Table" }));

    await waitFor(() =>
      expect(window.alert).toHaveBeenCalledWith(
        "Failed to save table. Ensure table number is unique.",
      ),
    );
    expect(field("Table Number / Code *").value).toBe("T-01");
    expect(field("Location").value).toBe("Patio");
    expect(api.get).toHaveBeenCalledTimes(1);
  });

  it("deletes only after confirmation and alerts when the server refuses", async () => {
    const user = await openTables();
    const card = (await screen.findAllByTestId("table-card"))[0];

    vi.mocked(window.confirm).mockReturnValueOnce(false);
    await user.click(within(card).getByRole("button", { name: "Delete table" }));
    expect(window.confirm).toHaveBeenCalledWith("Are you sure you want to delete this table?");
    expect(api.delete).not.toHaveBeenCalled();

    await user.click(within(card).getByRole("button", { name: "Delete table" }));
    expect(api.delete).toHaveBeenCalledWith("/billing/tables/1");
    await waitFor(() => expect(api.get).toHaveBeenCalledTimes(2));

    api.delete.mockRejectedValueOnce(new Error("Request failed (409)"));
    await user.click(within(card).getByRole("button", { name: "Delete table" }));
    await waitFor(() =>
      expect(window.alert).toHaveBeenCalledWith(
        "Failed to delete table. It might have active orders.",
      ),
    );
    expect(api.get).toHaveBeenCalledTimes(2);
  });
});
