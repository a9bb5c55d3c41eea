// Page entry: mounts the application root inside the sign-in provider.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AuthProvider } from "./server/auth";
import { App } from "./screens/App";
import "./index.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no #root element");

createRoot(rootElement).render(
  <StrictMode>
    <AuthProvider>
      <App />
    </AuthProvider>
  </StrictMode>,
);
