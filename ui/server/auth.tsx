// The sign-in state: one provider around the root, read through useAuth.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { SettingsStore } from "../settings";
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
    void readStoredToken().then((stored) => {
      if (!live) return;
      setToken(stored);
      setUser(stored ? readStoredUser() : null);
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
    await storeToken(newToken);
    SettingsStore.set("user", JSON.stringify(newUser));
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
