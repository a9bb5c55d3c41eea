// The frame of a centred dialog: a dimmed backdrop that closes it on a press, the panel over it,
// and the close button of its header.
import { X } from "lucide-react";
import { motion } from "motion/react";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";

export function ModalFrame({
  label,
  backdropTestId,
  panelClass,
  onClose,
  children,
}: {
  label: string;
  backdropTestId: string;
  panelClass: string;
  onClose: () => void;
  children: ReactNode;
}) {
  // On the body: a fixed layer inside a moved or spaced container would not cover the window.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4">
      <motion.div
        data-testid={backdropTestId}
        className="absolute inset-0 bg-slate-950/80 backdrop-blur-sm"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        onClick={onClose}
      />
      <motion.div
        role="dialog"
        aria-label={label}
        className={`relative w-full overflow-hidden rounded-2xl shadow-2xl ${panelClass}`}
        initial={{ opacity: 0, scale: 0.95, y: 20 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
      >
        {children}
      </motion.div>
    </div>,
    document.body,
  );
}

export function ModalCloseButton({ tone, onClose }: { tone: string; onClose: () => void }) {
  return (
    <button
      aria-label="Close"
      onClick={onClose}
      className={`rounded-lg p-2 hover:bg-white/10 ${tone}`}
    >
      <X size={18} />
    </button>
  );
}
