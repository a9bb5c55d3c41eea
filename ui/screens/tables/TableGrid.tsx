// The board's cards. A board of a few dozen tables draws every card and lets them glide to their
// new places; a large one draws only the rows of cards in sight of the tab's scrolling area, and
// its cards do not glide, since measuring hundreds of cards on every change is what made it stall.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { TableCard } from "./TableCard";
import type { BoardTable } from "./tableList";

/** From this many shown tables on, the board draws only what is in sight. */
export const WINDOWED_FROM = 100;

interface TableGridProps {
  tables: readonly BoardTable[];
  loadingBillId: number | null;
  onSelect(table: BoardTable): void;
  onFinalBill(table: BoardTable): unknown;
}

const GRID_CLASS = "grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5";
const GAP = 16;
const ESTIMATED_ROW_HEIGHT = 222;

// The columns the grid's classes give at a window width (Tailwind's md, lg and xl).
function columnsFor(width: number): number {
  if (width >= 1280) return 5;
  if (width >= 1024) return 4;
  if (width >= 768) return 3;
  return 2;
}

function useColumns(): number {
  const [columns, setColumns] = useState(() => columnsFor(window.innerWidth));
  useEffect(() => {
    const onResize = () => setColumns(columnsFor(window.innerWidth));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return columns;
}

function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  for (let at = element?.parentElement ?? null; at; at = at.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}

function WindowedGrid({ tables, loadingBillId, onSelect, onFinalBill }: TableGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [offset, setOffset] = useState(0);
  const columns = useColumns();
  const rowCount = Math.ceil(tables.length / columns);

  // Where the grid starts within the scrolling area: the header above it comes first.
  useLayoutEffect(() => {
    const area = scrollingAncestor(grid.current);
    setScroller(area);
    if (area && grid.current) {
      const top =
        grid.current.getBoundingClientRect().top -
        area.getBoundingClientRect().top +
        area.scrollTop;
      setOffset(Math.max(0, Math.round(top)));
    }
  }, []);

  // The page is not built by the React compiler, whose memoising this warning is about.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scroller,
    estimateSize: () => ESTIMATED_ROW_HEIGHT,
    gap: GAP,
    overscan: 2,
    scrollMargin: offset,
  });

  return (
    <div ref={grid} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={virtualizer.measureElement}
          className={`absolute left-0 top-0 w-full ${GRID_CLASS}`}
          style={{ transform: `translateY(${row.start - offset}px)` }}
        >
          {tables.slice(row.index * columns, (row.index + 1) * columns).map((table) => (
            <TableCard
              key={table.id}
              table={table}
              position={-1}
              glide={false}
              loadingBill={loadingBillId === table.id}
              onSelect={onSelect}
              onFinalBill={onFinalBill}
            />
          ))}
        </div>
      ))}
    </div>
  );
}

export function TableGrid(props: TableGridProps) {
  const { tables, loadingBillId, onSelect, onFinalBill } = props;
  if (tables.length >= WINDOWED_FROM) return <WindowedGrid {...props} />;
  return (
    <div className={GRID_CLASS}>
      {tables.map((table, position) => (
        <TableCard
          key={table.id}
          table={table}
          position={position}
          glide
          loadingBill={loadingBillId === table.id}
          onSelect={onSelect}
          onFinalBill={onFinalBill}
        />
      ))}
    </div>
  );
}
