// The sign-in state: one provider around the root, read through useAuth.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { restoreSettings, SettingsStore } from "../settings";
import type { LoginResponse, SignedInUser } from "../types";
import { apiClient } from "./apiClient";
import { readStoredToken, removeStoredToken, storeToken } from "./tokenStore";

export interface AuthContextValue {
  user: SignedInUser | null;
  token: string | null;
  loading: boolean;
  login(email: string, password: string, apiBase: string): Promise<SignedInUser>;
  logout(): void;
  isAuthenticated: boolean;
}

const AuthContext = createContext<AuthContextValue | null>(null);

// A damaged stored user must not stop the page: it reads as no user.
function readStoredUser(): SignedInUser | null {
  const text = SettingsStore.get("user");
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === "object" ? (parsed as SignedInUser) : null;
  } catch {
    return null;
  }
}

export function AuthProvider({ children }: { children?: ReactNode }) {
  const [token, setToken] = useState<string | null>(null);
  const [user, setUser] = useState<SignedInUser | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    void Promise.all([readStoredToken(), restoreSettings()]).then(async ([stored]) => {
      if (!live) return;
      const storedUser = readStoredUser();
      // Without its server address and user (lost by a power cut right after a first sign-in)
      // a token would open a dashboard that talks to the wrong server: sign in again instead.
      const complete = !!stored && SettingsStore.get("api_base") !== null && storedUser !== null;
      if (stored && !complete) {
        console.warn("[Auth] The stored sign-in lacks its server address or user; sign in again");
        await removeStoredToken();
        if (!live) return;
      }
      setToken(complete ? stored : null);
      setUser(complete ? storedUser : null);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, []);

  const login = useCallback(async (email: string, password: string, apiBase: string) => {
    SettingsStore.set("api_base", apiBase);
    const reply = await apiClient.post<Partial<LoginResponse> | null>("/billing/login", {
      email,
      password,
    });
    const newToken = reply.data?.token;
    const newUser = reply.data?.user;
    // The server must send both; without them there is no usable sign-in, and nothing is stored.
    if (
      typeof newToken !== "string" ||
      newToken === "" ||
      !newUser ||
      typeof newUser !== "object"
    ) {
      throw new Error("The server's sign-in reply lacks the token or the user");
    }
    SettingsStore.set("user", JSON.stringify(newUser));
    // The token opens the dashboard at the next start, so its address and user reach disk first.
    await SettingsStore.written();
    await storeToken(newToken);
    setToken(newToken);
    setUser(newUser);
    return newUser;
  }, []);

  const logout = useCallback(() => {
    void removeStoredToken();
    SettingsStore.remove("user");
    setToken(null);
    setUser(null);
  }, []);

  const value = useMemo<AuthContextValue>(
    () => ({ user, token, loading, login, logout, isAuthenticated: !!token }),
    [user, token, loading, login, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within AuthProvider");
  return value;
}
