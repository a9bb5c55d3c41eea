// Building blocks shared by the management screens: header, dialog frame, labelled fields, inputs.
import { Check, Pencil, Plus, Trash2, X } from "lucide-react";
import { motion } from "motion/react";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { numberFieldText, readWholeNumber } from "./numberEntry";

export function ScreenHeader({
  title,
  subtitle,
  actionLabel,
  onAction,
}: {
  title: string;
  subtitle: string;
  actionLabel: string;
  onAction: () => void;
}) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-4">
      <div>
        <h1 className="text-3xl font-black uppercase tracking-tight text-[var(--text-main)]">
          {title}
        </h1>
        <p className="text-[var(--text-muted)]">{subtitle}</p>
      </div>
      <button
        type="button"
        onClick={onAction}
        className="flex items-center gap-2 rounded-xl bg-blue-600 px-5 py-3 font-bold uppercase tracking-wider text-white shadow-lg shadow-blue-600/20 transition-colors hover:bg-blue-700"
      >
        <Plus size={20} />
        {actionLabel}
      </button>
    </div>
  );
}

/** Edit and delete buttons that fade in while the pointer is over their card or row. */
export function RowActions({
  onEdit,
  onDelete,
  what,
}: {
  onEdit: () => void;
  onDelete?: () => void;
  what: string;
}) {
  const buttonClass = "rounded-lg p-2 text-[var(--text-muted)] transition-colors";
  return (
    <div className="flex gap-1 opacity-0 transition-opacity group-hover:opacity-100">
      <button
        type="button"
        aria-label={`Edit ${what}`}
        onClick={onEdit}
        className={`${buttonClass} hover:bg-blue-500/10 hover:text-blue-500`}
      >
        <Pencil size={16} />
      </button>
      {onDelete && (
        <button
          type="button"
          aria-label={`Delete ${what}`}
          onClick={onDelete}
          className={`${buttonClass} hover:bg-red-500/10 hover:text-red-500`}
        >
          <Trash2 size={16} />
        </button>
      )}
    </div>
  );
}

/** What every add and edit dialog of the management screens is given. */
export interface FormDialogProps<Form> {
  editing: boolean;
  form: Form;
  onChange: (form: Form) => void;
  onClose: () => void;
  onSubmit: () => void;
}

export interface DialogLook {
  backdrop: string;
  /** What the panel stands on; a translucent panel needs an opaque base to stay readable. */
  base: string;
  panel: string;
  closeButton: string;
}

// The glass panel stands on the sidebar colour: over the dark backdrop alone, the light theme's
// dark texts would sit on near black.
export const GLASS_DIALOG: DialogLook = {
  backdrop: "bg-slate-950/80",
  base: "bg-[var(--bg-sidebar)]",
  panel: "glass-card text-[var(--text-main)]",
  closeButton: "text-[var(--text-muted)] hover:text-[var(--text-main)]",
};

/**
 * A form over the whole window. A press on the backdrop does nothing; only the close button and
 * "Cancel" close without saving.
 */
export function FormDialog({
  title,
  look,
  onClose,
  onSubmit,
  submitLabel,
  cancelClass,
  animateExit,
  children,
}: {
  title: string;
  look: DialogLook;
  onClose: () => void;
  onSubmit: () => void;
  submitLabel: string;
  cancelClass: string;
  /** Leave with the opening movement reversed; otherwise the dialog goes at once. */
  animateExit: boolean;
  children: ReactNode;
}) {
  const hidden = { opacity: 0, scale: 0.95 };
  // On the body: a fixed layer inside the spaced, moving tab area would leave a band uncovered.
  return createPortal(
    <motion.div
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={animateExit ? { opacity: 0 } : undefined}
      className={`fixed inset-0 z-50 flex items-center justify-center p-4 backdrop-blur-sm ${look.backdrop}`}
    >
      <motion.div
        role="dialog"
        aria-label={title}
        initial={hidden}
        animate={{ opacity: 1, scale: 1 }}
        exit={animateExit ? hidden : undefined}
        className={`max-h-full w-full max-w-md overflow-y-auto rounded-3xl shadow-2xl ${look.base}`}
      >
        <div className={`rounded-3xl p-8 ${look.panel}`}>
          <div className="mb-6 flex items-center justify-between">
            <h2 className="text-xl font-black uppercase tracking-tight">{title}</h2>
            <button
              type="button"
              aria-label="Close"
              onClick={onClose}
              className={`rounded-lg p-1 transition-colors ${look.closeButton}`}
            >
              <X size={20} />
            </button>
          </div>
          <form
            className="space-y-4"
            onSubmit={(event) => {
              event.preventDefault();
              onSubmit();
            }}
          >
            {children}
            <div className="flex gap-3 pt-4">
              <button
                type="button"
                onClick={onClose}
                className={`flex-1 rounded-xl px-4 py-3 font-bold uppercase tracking-wider transition-colors ${cancelClass}`}
              >
                Cancel
              </button>
              <button
                type="submit"
                className="flex flex-1 items-center justify-center gap-2 rounded-xl bg-blue-600 px-4 py-3 font-bold uppercase tracking-wider text-white transition-colors hover:bg-blue-700"
              >
                <Check size={18} />
                {submitLabel}
              </button>
            </div>
          </form>
        </div>
      </motion.div>
    </motion.div>,
    document.body,
  );
}

export function Field({
  id,
  label,
  labelClass,
  children,
}: {
  id: string;
  label: string;
  labelClass: string;
  children: ReactNode;
}) {
  return (
    <div className="min-w-0 flex-1">
      <label
        htmlFor={id}
        className={`mb-1.5 block text-xs font-bold uppercase tracking-wider ${labelClass}`}
      >
        {label}
      </label>
      {children}
    </div>
  );
}

/** A number box over an optional whole number; an empty box stands for no number. */
export function WholeNumberInput({
  id,
  value,
  onChange,
  className,
  required,
  min,
}: {
  id: string;
  value: number | null;
  onChange: (value: number | null) => void;
  className: string;
  required?: boolean;
  min?: number;
}) {
  return (
    <input
      id={id}
      type="number"
      required={required}
      min={min}
      className={className}
      value={numberFieldText(value)}
      onChange={(event) => onChange(readWholeNumber(event.target.value))}
    />
  );
}

export const THEMED_INPUT =
  "w-full rounded-xl border border-[var(--border-main)] bg-[var(--bg-input)] px-4 py-3 text-[var(--text-main)] outline-none placeholder:text-[var(--text-muted)] focus:ring-2 focus:ring-blue-600";
export const THEMED_LABEL = "text-[var(--text-muted)]";
export const THEMED_CANCEL =
  "border border-[var(--border-main)] text-[var(--text-muted)] hover:text-[var(--text-main)]";
