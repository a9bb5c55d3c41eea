// The add and edit form for a menu item, drawn dark in both themes.
import type { Category } from "../../types";
import {
  Field,
  FormDialog,
  WholeNumberInput,
  type DialogLook,
  type FormDialogProps,
} from "./formParts";
import { shownCategoryChoice, type ItemForm } from "./menuForms";
import { numberFieldText, readDecimal, readWholeNumber } from "./numberEntry";

const ITEM_DIALOG: DialogLook = {
  backdrop: "bg-slate-950/80",
  base: "",
  panel: "border border-slate-800 bg-slate-900 text-white",
  closeButton: "text-slate-400 hover:text-white",
};
const INPUT =
  "w-full rounded-xl border border-slate-700 bg-slate-800 px-4 py-3 text-white outline-none placeholder:text-slate-400 focus:ring-2 focus:ring-blue-600";
const LABEL = "text-slate-400";

export function ItemDialog({
  editing,
  form,
  categories,
  onChange,
  onClose,
  onSubmit,
}: FormDialogProps<ItemForm> & { categories: Category[] }) {
  return (
    <FormDialog
      title={editing ? "Edit Item" : "Add New Item"}
      look={ITEM_DIALOG}
      onClose={onClose}
      onSubmit={onSubmit}
      submitLabel="Save Item"
      cancelClass="border border-slate-700 text-slate-300 hover:text-white"
      animateExit={false}
    >
      <Field id="item-name" label="Item Name *" labelClass={LABEL}>
        <input
          id="item-name"
          type="text"
          required
          placeholder="e.g. Butter Chicken"
          className={INPUT}
          value={form.name}
          onChange={(event) => onChange({ ...form, name: event.target.value })}
        />
      </Field>
      <Field id="item-price" label="Price (₹) *" labelClass={LABEL}>
        <input
          id="item-price"
          type="number"
          required
          step={0.01}
          className={INPUT}
          value={numberFieldText(form.price)}
          onChange={(event) => onChange({ ...form, price: readDecimal(event.target.value) })}
        />
      </Field>
      <Field id="item-category" label="Category *" labelClass={LABEL}>
        <select
          id="item-category"
          className={INPUT}
          value={shownCategoryChoice(form.category_id, categories)}
          onChange={(event) =>
            onChange({ ...form, category_id: readWholeNumber(event.target.value) ?? 0 })
          }
        >
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
      </Field>
      <Field id="item-sort_order" label="Sort Order" labelClass={LABEL}>
        <WholeNumberInput
          id="item-sort_order"
          className={INPUT}
          value={form.sort_order}
          onChange={(sort_order) => onChange({ ...form, sort_order })}
        />
      </Field>
    </FormDialog>
  );
}
