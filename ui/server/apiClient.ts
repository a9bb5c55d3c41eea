// The page's one client for the billing server: URL, JSON and token headers, errors.

export interface ApiRequestConfig {
  method: string;
  url: string;
  data?: unknown;
}

export interface ApiResponse<T = unknown> {
  data: T;
  status: number;
  config: ApiRequestConfig;
  headers: Record<string, string>;
}

/** A reply outside 2xx: the server's `message` or "Request failed (<status>)". */
export class ApiError extends Error {
  readonly response: { status: number; data: unknown };
  constructor(message: string, status: number, data: unknown) {
    super(message);
    this.name = "ApiError";
    this.response = { status, data };
  }
}

export interface ApiClient {
  get<T = unknown>(path: string): Promise<ApiResponse<T>>;
  post<T = unknown>(path: string, body?: unknown): Promise<ApiResponse<T>>;
  put<T = unknown>(path: string, body?: unknown): Promise<ApiResponse<T>>;
  delete<T = unknown>(path: string): Promise<ApiResponse<T>>;
}

const notYet = (): never => {
  throw new Error("not implemented");
};

export const apiClient: ApiClient = {
  get: async () => notYet(),
  post: async () => notYet(),
  put: async () => notYet(),
  delete: async () => notYet(),
};

/** The server's `response.data.message`, else the error's own `message`, else the fallback. */
export function errorMessage(_err: unknown, _fallback: string): string {
  return notYet();
}
