// The payment methods the dialog offers, in display order.
import { CreditCard, Globe, Receipt, Smartphone, Wallet, type LucideIcon } from "lucide-react";
import type { PaymentMethodId } from "../../types";

export interface PaymentMethod {
  id: PaymentMethodId;
  label: string;
  icon: LucideIcon;
  /** Tints the icon; `bg` is the same colour at one tenth behind it. */
  color: string;
  bg: string;
}

export const PAYMENT_METHODS: PaymentMethod[] = [
  { id: "cash", label: "Cash", icon: Wallet, color: "text-emerald-400", bg: "bg-emerald-500/10" },
  { id: "card", label: "Card", icon: CreditCard, color: "text-blue-400", bg: "bg-blue-500/10" },
  {
    id: "digital_wallet",
    label: "UPI / Wallet",
    icon: Smartphone,
    color: "text-purple-400",
    bg: "bg-purple-500/10",
  },
  { id: "online", label: "Online", icon: Globe, color: "text-orange-400", bg: "bg-orange-500/10" },
  { id: "other", label: "Other", icon: Receipt, color: "text-slate-400", bg: "bg-slate-500/10" },
];
