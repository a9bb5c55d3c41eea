// A long list inside its own scrolling box that puts in the page only the rows in sight (and a
// few on either side), so a day of thousands of rows opens and scrolls like a day of ten.
import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { memo, useRef, type ReactNode } from "react";

interface WindowedRowsProps<T> {
  rows: readonly T[];
  rowKey(row: T): string | number;
  /** The same function from one drawing to the next, so that rows already drawn are kept. */
  renderRow(row: T): ReactNode;
  /** The box's classes; it must scroll itself and be `height` pixels high. */
  className: string;
  height: number;
  /** A first guess at a row's height in pixels; rows are measured once drawn. */
  estimatedRowHeight: number;
  /** Classes of every row but the first: the line between two rows. */
  dividerClass: string;
}

const OVERSCAN = 8;

// Scrolling redraws the window, not the rows in it that are still the same.
const Row = memo(function Row({ row, render }: { row: unknown; render(row: unknown): ReactNode }) {
  return render(row);
});

export function WindowedRows<T>({
  rows,
  rowKey,
  renderRow,
  className,
  height,
  estimatedRowHeight,
  dividerClass,
}: WindowedRowsProps<T>) {
  const box = useRef<HTMLDivElement>(null);
  // The page is not built by the React compiler, whose memoising this warning is about.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: () => estimatedRowHeight,
    getItemKey: (index) => rowKey(rows[index]),
    overscan: OVERSCAN,
    // Before the box is laid out it reads 0 high and would show no row: it is `height` high.
    observeElementRect: (instance, report) =>
      observeElementRect(instance, (rect) =>
        report(rect.height > 0 ? rect : { width: rect.width, height }),
      ),
  });
  return (
    <div ref={box} className={className} style={{ height }}>
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className={`absolute left-0 top-0 w-full ${item.index > 0 ? dividerClass : ""}`}
            style={{ transform: `translateY(${item.start}px)` }}
          >
            <Row row={rows[item.index]} render={renderRow as (row: unknown) => ReactNode} />
          </div>
        ))}
      </div>
    </div>
  );
}
