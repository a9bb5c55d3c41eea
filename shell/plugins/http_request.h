// What one page request asks of the HTTP bridge, read from its `clientConfig`, and the header and
// proxy rules applied to it before it is sent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::bridges::http {

using Header = std::pair<std::string, std::string>;

struct RequestConfig {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<shell::Bytes> body;
  std::optional<long> connectTimeoutMs;
  std::optional<long> timeoutMs;  // the overall bound, connect to last body byte
  std::size_t maxBodySize = 0;    // reply body bytes read at most; the request fails past it
};

inline constexpr std::size_t kMaxRequestBody = 4U * 1024U * 1024U;
// The most a page may ask to read of one reply body, and what it gets when it asks nothing.
inline constexpr std::size_t kMaxReplyBody = 32U * 1024U * 1024U;

Result<RequestConfig> parseClientConfig(const shell::Json& args);

// One request of a transfer: the first as the page asked for it, then one per redirect.
struct Hop {
  std::string method;
  std::string url;
  std::optional<shell::Bytes> body;
  std::vector<Header> headers;
};

inline constexpr int kMaxRedirects = 10;

bool isRedirect(long status);

// The request that follows a redirect reply to `location` (absolute). Like a browser: 303, and
// 301 or 302 after a POST, become a GET without a body; 307 and 308 keep method and body. The
// credentials (Authorization, X-API-Key) are sent only to the origin they were given for.
Hop redirectedHop(const Hop& from, long status, std::string location);

// Headers a page may not set (the fetch standard's forbidden request headers).
bool isForbiddenRequestHeader(const std::string& name, const std::string& value);

// The headers sent: the page's allowed ones, a User-Agent when it gave none, and the Origin.
std::vector<Header> outgoingHeaders(const std::vector<Header>& requested,
                                    const std::string& userAgent, const std::string& origin);

struct ProxySetting {
  std::string proxy;    // empty: connect directly
  std::string noProxy;  // host list for which the proxy is skipped
};

// From http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY and no_proxy/NO_PROXY.
ProxySetting proxyFromEnvironment(const std::string& scheme,
                                  const std::function<const char*(const char*)>& getenv);

std::string statusText(long status);

}  // namespace pelmora::bridges::http
