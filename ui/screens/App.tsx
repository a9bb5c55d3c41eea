// The application root: sign-in gate, theme, start-up and reconnect synchronisation, view switching.
import { useEffect, useState } from "react";
import { useAuth } from "../server/auth";
import { orderAwaitingPayment } from "../money";
import { useSync } from "../server/sync";
import { billingTargetProps, type AppView, type BillingTarget } from "./appNavigation";
import { BillingScreen } from "./billing/BillingScreen";
import { RefusedPayments } from "./common/RefusedPayments";
import { Spinner } from "./common/Spinner";
import { DashboardShell, type SelectedTable } from "./DashboardShell";
import { LoginScreen } from "./LoginScreen";
import { applyTheme, storedThemeAttribute } from "./theme";

export function App() {
  const { isAuthenticated, loading } = useAuth();
  const { syncData } = useSync();
  const [view, setView] = useState<AppView>("dashboard");
  const [target, setTarget] = useState<BillingTarget | null>(null);

  // syncData keeps one identity, so this runs at start-up, once the stored settings are restored
  // (the end of loading) and at each change of the sign-in.
  useEffect(() => {
    applyTheme(storedThemeAttribute());
    if (isAuthenticated) syncData().catch(() => {});
  }, [isAuthenticated, loading, syncData]);

  // An order placed before a restart and not paid yet comes back on its locked screen, unless
  // the cashier has opened something else meanwhile.
  useEffect(() => {
    if (!isAuthenticated) return;
    let current = true;
    void orderAwaitingPayment().then((placed) => {
      if (!current || !placed) return;
      setTarget((shown) => shown ?? { kind: placed.mode, placedOrderId: placed.serverOrderId });
      setView("billing");
    });
    return () => {
      current = false;
    };
  }, [isAuthenticated]);

  useEffect(() => {
    if (!isAuthenticated) return;
    const onOnline = () => {
      syncData().catch(() => {});
    };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, [isAuthenticated, syncData]);

  if (loading) {
    return (
      <div className="flex min-h-screen w-full items-center justify-center bg-[var(--bg-main)]">
        <Spinner size={32} />
      </div>
    );
  }
  if (!isAuthenticated) return <LoginScreen />;

  const openTable = (table: SelectedTable) => {
    setTarget({ kind: "table", id: table.id, name: table.name ?? "" });
    setView("billing");
  };
  const openOrder = (kind: "takeaway" | "delivery") => {
    setTarget({ kind });
    setView("billing");
  };
  const backToDashboard = () => {
    setTarget(null);
    setView("dashboard");
  };

  return (
    <div className="min-h-screen w-full bg-[var(--bg-main)] font-sans text-[var(--text-main)]">
      <RefusedPayments />
      {view === "dashboard" ? (
        <DashboardShell onSelectTable={openTable} onSelectTakeawayDelivery={openOrder} />
      ) : (
        target && <BillingScreen {...billingTargetProps(target)} onBack={backToDashboard} />
      )}
    </div>
  );
}
