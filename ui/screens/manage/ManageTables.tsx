// The dashboard's table management tab: the server's dining tables, added, edited and deleted there.
import { AnimatePresence } from "motion/react";
import { useCallback, useEffect, useState } from "react";
import { apiClient } from "../../server/apiClient";
import type { DiningTable, TablesResponse } from "../../types";
import { ScreenHeader } from "./formParts";
import { LoadingBlock } from "../common/Spinner";
import { TableCard } from "./TableCard";
import { TableDialog } from "./TableDialog";
import { NEW_TABLE_FORM, tableFormFrom, type TableForm } from "./tableForm";

/** The server's list, or none when the load failed (the list shown then stays). */
async function fetchTables(): Promise<DiningTable[] | null> {
  try {
    const reply = await apiClient.get<TablesResponse>("/billing/tables");
    return reply.data?.tables ?? [];
  } catch (err) {
    console.error("Failed to fetch tables:", err);
    return null;
  }
}

export function ManageTables() {
  const [tables, setTables] = useState<DiningTable[]>([]);
  const [firstLoad, setFirstLoad] = useState(true);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<DiningTable | null>(null);
  const [form, setForm] = useState<TableForm>(NEW_TABLE_FORM);

  const loadTables = useCallback(
    () =>
      fetchTables().then((list) => {
        if (list) setTables(list);
        setFirstLoad(false);
      }),
    [],
  );

  useEffect(() => {
    void loadTables();
  }, [loadTables]);

  const openAdd = () => {
    setEditing(null);
    setForm(NEW_TABLE_FORM);
    setDialogOpen(true);
  };

  const openEdit = (table: DiningTable) => {
    setEditing(table);
    setForm(tableFormFrom(table));
    setDialogOpen(true);
  };

  const save = async () => {
    try {
      if (editing) await apiClient.put(`/billing/tables/${editing.id}`, form);
      else await apiClient.post("/billing/tables", form);
    } catch {
      alert("Failed to save table. Ensure table number is unique.");
      return;
    }
    setDialogOpen(false);
    void loadTables();
  };

  const remove = async (table: DiningTable) => {
    if (!confirm("Are you sure you want to delete this table?")) return;
    try {
      await apiClient.delete(`/billing/tables/${table.id}`);
    } catch {
      alert("Failed to delete table. It might have active orders.");
      return;
    }
    void loadTables();
  };

  if (firstLoad) return <LoadingBlock label="Loading tables..." />;

  return (
    <div className="mx-auto max-w-7xl space-y-8">
      <ScreenHeader
        title="Manage Tables"
        subtitle="Add, edit, or remove restaurant tables"
        actionLabel="Add Table"
        onAction={openAdd}
      />
      <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
        {tables.map((table) => (
          <TableCard
            key={table.id}
            table={table}
            onEdit={() => openEdit(table)}
            onDelete={() => void remove(table)}
          />
        ))}
      </div>
      <AnimatePresence>
        {dialogOpen && (
          <TableDialog
            editing={editing !== null}
            form={form}
            onChange={setForm}
            onClose={() => setDialogOpen(false)}
            onSubmit={() => void save()}
          />
        )}
      </AnimatePresence>
    </div>
  );
}
