// The one loading ring of the look: 40 px on screens, 20 px (white top) inside busy buttons.
export function Spinner({ size = 40, onButton = false }: { size?: 20 | 40; onButton?: boolean }) {
  const border = size === 20 ? "border-2" : "border-4";
  const top = onButton ? "border-t-white" : "border-t-blue-600";
  return (
    <span
      role="status"
      aria-label="Loading"
      style={{ width: size, height: size }}
      className={`inline-block animate-spin rounded-full ${border} border-blue-600/20 ${top}`}
    />
  );
}
