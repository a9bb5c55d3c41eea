// The centred spinner and line of text that a tab shows while its first data loads.
export function LoadingPanel({ text }: { text: string }) {
  return (
    <div className="flex flex-col items-center justify-center py-20">
      <div className="h-10 w-10 animate-spin rounded-full border-4 border-blue-600/20 border-t-blue-600" />
      <p className="mt-4 text-[var(--text-muted)]">{text}</p>
    </div>
  );
}
