// The table form of table management: its starting values and how a record fills it.
import type { DiningTable } from "../../types";

/** Sent unchanged as the create and update body; texts as typed, capacity as a number. */
export interface TableForm {
  table_number: string | number;
  name: string;
  /** None while the field holds no number: the form then refuses to submit. */
  capacity: number | null;
  location: string;
}

export const NEW_TABLE_FORM: TableForm = { table_number: "", name: "", capacity: 4, location: "" };

export function tableFormFrom(table: DiningTable): TableForm {
  return {
    table_number: table.table_number,
    name: table.name ?? "",
    capacity: table.capacity ?? null,
    location: table.location ?? "",
  };
}
