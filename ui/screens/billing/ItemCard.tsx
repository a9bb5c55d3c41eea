// One menu tile: picture (cached thumbnail first), price, name and variant count.
import { ShoppingCart } from "lucide-react";
import { useEffect, useState } from "react";
import { thumbnailSrc } from "../../server/thumbnailCache";
import type { MenuItem } from "../../types";
import { plainNumber } from "./format";

function remoteImage(item: MenuItem): string | null {
  return item.thumbnail_url || item.image || null;
}

/** The cached file through the asset protocol when recorded, else the server's address. */
function useItemImage(item: MenuItem): string | null {
  const localPath = item.local_image_path || null;
  const [cached, setCached] = useState<{ path: string; src: string | null } | null>(null);
  useEffect(() => {
    if (!localPath) return;
    let live = true;
    thumbnailSrc(localPath)
      .then((src) => live && setCached({ path: localPath, src }))
      .catch(() => live && setCached({ path: localPath, src: null }));
    return () => {
      live = false;
    };
  }, [localPath]);
  if (!localPath) return remoteImage(item);
  if (cached?.path !== localPath) return null;
  return cached.src ?? remoteImage(item);
}

export function ItemCard({ item, onAdd }: { item: MenuItem; onAdd: () => void }) {
  const src = useItemImage(item);
  const variantCount = item.variants?.length ?? 0;
  const hasPicture = Boolean(item.local_image_path || remoteImage(item));
  return (
    <button
      onClick={onAdd}
      className="glass-card group flex flex-col overflow-hidden rounded-2xl text-left transition-transform duration-150 active:scale-95"
    >
      <div className="relative aspect-[4/3] w-full bg-[var(--bg-main)]">
        {hasPicture ? (
          src && <img src={src} alt={item.name} className="h-full w-full object-cover" />
        ) : (
          <div className="flex h-full w-full items-center justify-center text-[var(--text-muted)]">
            <ShoppingCart size={32} aria-hidden />
          </div>
        )}
        <span className="absolute right-2 top-2 rounded-lg bg-slate-950/70 px-2 py-1 text-xs font-bold text-white">
          ₹{plainNumber(item.price)}
        </span>
      </div>
      <div className="p-3">
        <div className="line-clamp-2 text-sm font-bold uppercase tracking-wide">{item.name}</div>
        <div className="mt-1 text-xs text-[var(--text-muted)]">
          {variantCount > 0 ? `${variantCount} Variants` : "Standard"}
        </div>
      </div>
    </button>
  );
}
