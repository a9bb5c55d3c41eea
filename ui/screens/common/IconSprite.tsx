// Icons drawn once per screen and shown by reference: a list of thousands of rows puts one small
// <use> in each row instead of a fresh copy of every icon's paths.
import type { LucideIcon } from "lucide-react";

/** The drawings, each under its id; put once in the screen that shows them. */
export function IconSprite({ icons }: { icons: Record<string, LucideIcon> }) {
  return (
    <svg aria-hidden="true" width="0" height="0" className="absolute">
      {Object.entries(icons).map(([id, Icon]) => (
        <symbol key={id} id={id} viewBox="0 0 24 24">
          <Icon size={24} />
        </symbol>
      ))}
    </svg>
  );
}

/** One icon of a sprite, in the colour of its text. */
export function SpriteIcon({
  id,
  size,
  className,
}: {
  id: string;
  size: number;
  className?: string;
}) {
  return (
    <svg aria-hidden="true" width={size} height={size} className={className}>
      <use href={`#${id}`} />
    </svg>
  );
}
