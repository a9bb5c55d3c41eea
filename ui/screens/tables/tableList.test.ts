import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/apiClient";
import type { DiningTable } from "../../types";
import {
  buildLocalEntries,
  buildServerEntries,
  filterTables,
  formatRunningTotal,
  inShownOrder,
  keepUnchanged,
  tablesFailureText,
  type BoardTable,
} from "./tableList";

function cachedTable(fields: Partial<DiningTable> & { id: number }): DiningTable {
  return {
    table_number: `T-${fields.id}`,
    name: `Table ${fields.id}`,
    capacity: 4,
    location: "Hall",
    status: "available",
    ...fields,
  };
}

describe("local entries", () => {
  it("add snapshot and unsynced totals and derive status from them", () => {
    const cached = [
      cachedTable({ id: 1 }),
      cachedTable({ id: 2, status: "occupied" }),
      cachedTable({ id: 3, status: "", name: null, capacity: null }),
      cachedTable({ id: 4, status: "reserved" }),
    ];
    const snapshots = new Map([[1, 210.5]]);
    const pending = new Map<number | null, number>([
      [1, 100],
      [4, 0],
      [null, 50],
    ]);
    expect(buildLocalEntries(cached, snapshots, pending)).toEqual([
      {
        id: 1,
        table_number: "T-1",
        name: "Table 1",
        capacity: 4,
        status: "occupied",
        running_total: 310.5,
        has_orders: true,
      },
      // A stored "occupied" without any local figure stays red but has nothing to bill.
      {
        id: 2,
        table_number: "T-2",
        name: "Table 2",
        capacity: 4,
        status: "occupied",
        running_total: 0,
        has_orders: false,
      },
      {
        id: 3,
        table_number: "T-3",
        name: "",
        capacity: 0,
        status: "available",
        running_total: 0,
        has_orders: false,
      },
      {
        id: 4,
        table_number: "T-4",
        name: "Table 4",
        capacity: 4,
        status: "reserved",
        running_total: 0,
        has_orders: false,
      },
    ]);
  });
});

describe("server entries", () => {
  it("keep the server's fields and status and add only unsynced totals", () => {
    const server = [
      { ...cachedTable({ id: 1 }), running_total: "120.50", has_orders: true, floor: 2 },
      { ...cachedTable({ id: 2 }), running_total: null, has_orders: false },
      { ...cachedTable({ id: 3 }), running_total: "n/a", has_orders: 0 },
      { ...cachedTable({ id: 4, status: "occupied" }), running_total: 80, has_orders: 1 },
    ];
    const pending = new Map<number | null, number>([[2, 45]]);
    const entries = buildServerEntries(server, pending);
    expect(entries.map((e) => [e.id, e.status, e.running_total, e.has_orders])).toEqual([
      [1, "available", 120.5, true],
      [2, "available", 45, true],
      [3, "available", 0, false],
      [4, "occupied", 80, true],
    ]);
    expect(entries[0]).toMatchObject({ floor: 2, location: "Hall", name: "Table 1" });
  });
});

describe("inShownOrder", () => {
  const entry = (id: number) => ({ id }) as BoardTable;
  const ids = (list: readonly BoardTable[]) => list.map((table) => table.id);

  it.each([
    ["nothing shown yet: the entries' own order", [10, 2, 1], [], [10, 2, 1]],
    ["the shown order wins", [10, 2, 1], [1, 2, 10], [1, 2, 10]],
    ["tables not shown yet follow in their own order", [4, 10, 3, 1], [1, 10], [1, 10, 4, 3]],
    ["shown tables that are gone drop out", [2, 1], [1, 7, 2], [1, 2]],
  ])("%s", (_case, entries, shown, expected) => {
    expect(ids(inShownOrder(entries.map(entry), shown.map(entry)))).toEqual(expected);
  });

  it("hands on the new entries, not the shown ones", () => {
    const fresh = { ...entry(1), running_total: 50 };
    expect(inShownOrder([fresh], [entry(1)])[0]).toBe(fresh);
  });
});

describe("keepUnchanged", () => {
  const entry = (id: number, extra: Partial<BoardTable> = {}): BoardTable => ({
    id,
    table_number: `T-${id}`,
    name: `Table ${id}`,
    capacity: 4,
    status: "available",
    running_total: 0,
    has_orders: false,
    ...extra,
  });
  const shown = [entry(1), entry(2), entry(3)];

  it("hands back the shown list itself when a reload finds nothing new", () => {
    expect(keepUnchanged([entry(1), entry(2), entry(3)], shown)).toBe(shown);
    // The server's entries carry more fields than the local ones built from the cache.
    const served = shown.map((t) => ({ ...t, location: "Hall" }));
    expect(
      keepUnchanged(
        shown.map((t) => entry(t.id)),
        served,
      ),
    ).toBe(served);
  });

  it.each([
    [
      "a changed total",
      [entry(1), entry(2, { running_total: 90, has_orders: true }), entry(3)],
      [1, 3],
    ],
    [
      "a field the card does not show",
      [entry(1), entry(2, { location: "Patio" }), entry(3)],
      [1, 3],
    ],
    ["a name turned null", [entry(1), entry(2, { name: null }), entry(3)], [1, 3]],
    [
      "a shown field gone",
      [entry(1), (({ name: _, ...rest }) => rest)(entry(2)) as BoardTable, entry(3)],
      [1, 3],
    ],
    ["a new order", [entry(3), entry(1), entry(2)], [1, 2, 3]],
    ["a table added", [...shown.map((t) => entry(t.id)), entry(4)], [1, 2, 3]],
    ["a table removed", [entry(1), entry(3)], [1, 3]],
  ])("gives a new list after %s, keeping the equal entries' objects", (_, next, keptIds) => {
    const kept = keepUnchanged(next, shown);
    expect(kept).not.toBe(shown);
    expect(kept).toEqual(next);
    const reused = kept.filter((t) => shown.includes(t)).map((t) => t.id);
    expect(reused.sort()).toEqual(keptIds);
  });
});

describe("filterTables", () => {
  const entries = [
    { id: 1, table_number: "T-01", name: "Window" },
    { id: 2, table_number: 12, name: "Patio corner" },
    { id: 3, table_number: "B-2", name: "" },
  ].map(
    (t) =>
      ({
        ...t,
        capacity: 2,
        status: "available",
        running_total: 0,
        has_orders: false,
      }) as BoardTable,
  );

  it.each([
    ["", [1, 2, 3]],
    ["t-0", [1]],
    ["PATIO", [2]],
    ["12", [2]],
    ["1", [1, 2]],
    [" corner", [2]],
    ["corner ", []],
    ["zzz", []],
  ])("%j keeps %j", (search, ids) => {
    expect(filterTables(entries, search).map((t) => t.id)).toEqual(ids);
  });
});

describe("tablesFailureText", () => {
  it.each([
    [
      "401 first, whatever the reply says",
      new ApiError("Unauthenticated", 401, { message: "Unauthenticated" }),
      "Could not load tables. Session expired or invalid. Log in again and check API URL in Settings.",
    ],
    [
      "the server's message",
      new ApiError("Maintenance window", 503, { message: "Maintenance window" }),
      "Could not load tables. Maintenance window",
    ],
    [
      "the client's status text when the body has no text message",
      new ApiError("Request failed (500)", 500, { message: 42 }),
      "Could not load tables. Request failed (500)",
    ],
    [
      "the transport text for a bare bridge failure",
      "error sending request: connection refused",
      "Could not load tables. Could not reach the server. Check Settings → API URL, network, and firewall.",
    ],
    [
      "the transport text for nothing at all",
      undefined,
      "Could not load tables. Could not reach the server. Check Settings → API URL, network, and firewall.",
    ],
  ])("%s", (_case, err, text) => {
    expect(tablesFailureText(err)).toBe(text);
  });
});

describe("formatRunningTotal", () => {
  it("puts the rupee sign directly before a grouped number with at most three decimals", () => {
    expect(formatRunningTotal(1234.5)).toBe(`₹${(1234.5).toLocaleString()}`);
    expect(formatRunningTotal(10.12345)).toBe(`₹${(10.123).toLocaleString()}`);
  });
});
