// The sign-in screen: server address, e-mail and password, with the failure shown twice.
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { motion } from "motion/react";
import { Lock, LogIn, Mail, Server } from "lucide-react";
import { SettingsStore } from "../settings";
import { errorMessage } from "../server/apiClient";
import { useAuth } from "../server/auth";
import { Spinner } from "./common/Spinner";

export const DEFAULT_API_BASE = "http://localhost:8000";

interface FieldProps {
  id: string;
  label: string;
  icon: ReactNode;
  type: "text" | "email" | "password";
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}

const inputClass =
  "w-full rounded-xl border border-slate-700 bg-slate-950 py-2.5 pl-10 pr-4 text-white placeholder-slate-400 outline-none transition focus:border-transparent focus:ring-2 focus:ring-blue-600";

function Field({ id, label, icon, type, value, placeholder, onChange }: FieldProps) {
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="block text-sm font-medium text-slate-300">
        {label}
      </label>
      <div className="relative">
        <span className="pointer-events-none absolute inset-y-0 left-0 flex items-center pl-3 text-slate-500">
          {icon}
        </span>
        <input
          id={id}
          type={type}
          required
          value={value}
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
          className={inputClass}
        />
      </div>
    </div>
  );
}

export function LoginScreen() {
  const { login } = useAuth();
  const [apiBase, setApiBase] = useState(() => SettingsStore.get("api_base") || DEFAULT_API_BASE);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The state flag alone lets a quick second Enter through before the re-render.
  const busyRef = useRef(false);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busyRef.current) return;
    busyRef.current = true;
    setError(null);
    setBusy(true);
    console.log("Login started for:", email, "at", apiBase);
    try {
      await login(email, password, apiBase);
      console.log("Login success");
    } catch (err) {
      console.error("Login error:", err);
      const message = errorMessage(err, "Login failed");
      setError(message);
      window.alert(`Login Error: ${message}`);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="flex min-h-screen w-full items-center justify-center bg-slate-950 p-4">
      <motion.div
        initial={{ opacity: 0, y: 20 }}
        animate={{ opacity: 1, y: 0 }}
        className="glass-card w-full max-w-md rounded-2xl p-8 short:py-5"
      >
        <div className="mb-6 flex flex-col items-center text-center short:mb-4">
          <div className="mb-3 flex h-16 w-16 items-center justify-center rounded-2xl bg-blue-600/20 short:hidden">
            <LogIn size={32} className="text-blue-500" />
          </div>
          <h1 className="text-3xl font-bold text-white">Pelmora Till</h1>
          <p className="mt-1 text-slate-400">Sign in to your cashier account</p>
          <p className="mt-2 max-w-sm text-center text-xs text-slate-400">
            The first sign-in needs internet to download menu, tables, and images. After that,
            billing and KOT work offline; orders and payments sync when you are back online.
          </p>
        </div>

        <form onSubmit={submit} className="space-y-4 short:space-y-3">
          <Field
            id="login-api-base"
            label="API Base URL"
            icon={<Server size={18} />}
            type="text"
            value={apiBase}
            placeholder={DEFAULT_API_BASE}
            onChange={setApiBase}
          />
          <Field
            id="login-email"
            label="Email Address"
            icon={<Mail size={18} />}
            type="email"
            value={email}
            placeholder="cashier@example.com"
            onChange={setEmail}
          />
          <Field
            id="login-password"
            label="Password"
            icon={<Lock size={18} />}
            type="password"
            value={password}
            placeholder="••••••••"
            onChange={setPassword}
          />

          {error && (
            <motion.div
              role="alert"
              initial={{ opacity: 0, scale: 0.95 }}
              animate={{ opacity: 1, scale: 1 }}
              className="rounded-xl border border-red-500/20 bg-red-500/10 p-3 text-sm text-red-400"
            >
              {error}
            </motion.div>
          )}

          <button
            type="submit"
            disabled={busy}
            className={`flex w-full items-center justify-center gap-2 rounded-xl py-3 font-semibold text-white transition-colors ${
              busy ? "cursor-not-allowed bg-blue-800" : "bg-blue-600 hover:bg-blue-700"
            }`}
          >
            {busy ? (
              <Spinner size={20} onButton />
            ) : (
              <>
                Sign In <LogIn size={18} />
              </>
            )}
          </button>
        </form>
      </motion.div>
    </div>
  );
}
