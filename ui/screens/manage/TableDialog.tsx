// The add and edit form of table management.
import {
  FormDialog,
  Field,
  GLASS_DIALOG,
  THEMED_CANCEL,
  THEMED_INPUT,
  THEMED_LABEL,
  WholeNumberInput,
  type FormDialogProps,
} from "./formParts";
import type { TableForm } from "./tableForm";

export function TableDialog({
  editing,
  form,
  onChange,
  onClose,
  onSubmit,
}: FormDialogProps<TableForm>) {
  const text = (field: "table_number" | "name" | "location") => ({
    id: `table-${field}`,
    type: "text",
    className: THEMED_INPUT,
    value: String(form[field]),
    onChange: (event: React.ChangeEvent<HTMLInputElement>) =>
      onChange({ ...form, [field]: event.target.value }),
  });
  return (
    <FormDialog
      title={editing ? "Edit Table" : "Add New Table"}
      look={GLASS_DIALOG}
      onClose={onClose}
      onSubmit={onSubmit}
      submitLabel="Save Table"
      cancelClass={THEMED_CANCEL}
      animateExit
    >
      <Field id="table-table_number" label="Table Number / Code *" labelClass={THEMED_LABEL}>
        <input {...text("table_number")} required placeholder="e.g. T-01" />
      </Field>
      <Field id="table-name" label="Table Name / Label" labelClass={THEMED_LABEL}>
        <input {...text("name")} placeholder="e.g. Ground Floor - Window" />
      </Field>
      <div className="flex gap-4">
        <Field id="table-capacity" label="Capacity *" labelClass={THEMED_LABEL}>
          <WholeNumberInput
            id="table-capacity"
            required
            min={1}
            className={THEMED_INPUT}
            value={form.capacity}
            onChange={(capacity) => onChange({ ...form, capacity })}
          />
        </Field>
        <Field id="table-location" label="Location" labelClass={THEMED_LABEL}>
          <input {...text("location")} placeholder="e.g. First Floor" />
        </Field>
      </div>
    </FormDialog>
  );
}
