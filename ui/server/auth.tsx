// The sign-in state: one provider around the root, read through useAuth.
import type { ReactNode } from "react";
import type { SignedInUser } from "../types";

export interface AuthContextValue {
  user: SignedInUser | null;
  token: string | null;
  loading: boolean;
  login(email: string, password: string, apiBase: string): Promise<SignedInUser>;
  logout(): void;
  isAuthenticated: boolean;
}

export function AuthProvider(_props: { children?: ReactNode }): ReactNode {
  throw new Error("not implemented");
}

export function useAuth(): AuthContextValue {
  throw new Error("not implemented");
}
