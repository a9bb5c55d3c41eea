// The one loading spinner of the page, and the centred block a screen shows while its data loads.

type SpinnerSize = 20 | 32 | 40;

interface SpinnerProps {
  size?: SpinnerSize;
  /** White top quarter, for a spinner inside a filled button. */
  onButton?: boolean;
}

export function Spinner({ size = 40, onButton = false }: SpinnerProps) {
  const ring = size === 20 ? "border-2" : "border-4";
  const top = onButton ? "border-t-white" : "border-t-blue-600";
  return (
    <span
      role="status"
      aria-label="Loading"
      className={`inline-block animate-spin rounded-full border-solid border-blue-600/20 ${ring} ${top}`}
      style={{ width: size, height: size }}
    />
  );
}

export function LoadingBlock({ label }: { label: string }) {
  return (
    <div className="flex flex-col items-center justify-center gap-4 py-20">
      <Spinner size={40} />
      <p className="text-sm text-[var(--text-muted)]">{label}</p>
    </div>
  );
}
