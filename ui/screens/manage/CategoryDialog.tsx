// The add and edit form for a menu category.
import {
  Field,
  FormDialog,
  GLASS_DIALOG,
  THEMED_CANCEL,
  THEMED_INPUT,
  THEMED_LABEL,
  WholeNumberInput,
  type FormDialogProps,
} from "./formParts";
import type { CategoryForm } from "./menuForms";

const CATEGORY_DIALOG = { ...GLASS_DIALOG, backdrop: "bg-black/60" };

export function CategoryDialog({
  editing,
  form,
  onChange,
  onClose,
  onSubmit,
}: FormDialogProps<CategoryForm>) {
  return (
    <FormDialog
      title={editing ? "Edit Category" : "Add Category"}
      look={CATEGORY_DIALOG}
      onClose={onClose}
      onSubmit={onSubmit}
      submitLabel="Save Category"
      cancelClass={THEMED_CANCEL}
      animateExit={false}
    >
      <Field id="category-name" label="Category Name *" labelClass={THEMED_LABEL}>
        <input
          id="category-name"
          type="text"
          required
          placeholder="e.g. Main Course"
          className={THEMED_INPUT}
          value={form.name}
          onChange={(event) => onChange({ ...form, name: event.target.value })}
        />
      </Field>
      <Field id="category-sort_order" label="Sort Order" labelClass={THEMED_LABEL}>
        <WholeNumberInput
          id="category-sort_order"
          className={THEMED_INPUT}
          value={form.sort_order}
          onChange={(sort_order) => onChange({ ...form, sort_order })}
        />
      </Field>
    </FormDialog>
  );
}
