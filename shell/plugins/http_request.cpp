// Request rules of the HTTP bridge.
#include "shell/plugins/http_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>

#include "shell/plugins/args.h"
#include "shell/plugins/url_scope.h"

namespace pelmora::bridges::http {
namespace {

// Turns the page's JSON into a checked request and holds the rules applied to it afterwards.
// parseClientConfig runs the field readers, each of which returns a value or a message, and fills
// a RequestConfig; outgoingHeaders then filters a header list for sending. redirectedHop works out
// the next request from the previous one, and the rest picks proxies and status texts. No function
// keeps changing state between calls, and header names are compared through `lower`, since their
// case carries no meaning.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isToken(const std::string& text) {
  // Letters, digits and these signs make an HTTP token; a space, a colon or a line break in a name
  // or method is refused, and so is an empty one.
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool isHeaderValue(const std::string& text) {
  // CR or LF would end the header line and start another one, and a NUL would cut the value short
  // in a C string. An empty value passes.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Result<std::optional<long>> milliseconds(const shell::Json& config, const std::string& key) {
  auto number = optionalNumber(config, key);
  if (!number) {
    return Failure{number.error()};
  }
  if (!number->has_value()) {
    return std::optional<long>{};
  }
  const double ms = **number;
  // Written as !(ms >= 0) so that NaN fails as well. The upper bound is 86400000, itself allowed.
  if (!(ms >= 0) || ms > 24.0 * 3600 * 1000) {
    return Failure{"invalid argument `" + key + "`: expected milliseconds from 0 to one day"};
  }
  // Rounds up, so 0.4 becomes 1 and a very short timeout does not turn into 0.
  return std::optional<long>{static_cast<long>(std::ceil(ms))};
}

Result<std::size_t> bodyLimit(const shell::Json& config) {
  auto number = optionalNumber(config, "maxBodySize");
  if (!number) {
    return Failure{number.error()};
  }
  if (!number->has_value()) {
    // The page can lower the limit but not raise it: absent means the maximum, and a larger number
    // is refused below.
    return kMaxReplyBody;
  }
  const double bytes = **number;
  if (!(bytes >= 0) || bytes > static_cast<double>(kMaxReplyBody) || std::floor(bytes) != bytes) {
    return Failure{"invalid argument `maxBodySize`: expected a whole number of bytes up to " +
                   std::to_string(kMaxReplyBody)};
  }
  return static_cast<std::size_t>(bytes);
}

Result<std::vector<Header>> readHeaders(const shell::Json& config) {
  std::vector<Header> headers;
  const auto it = config.find("headers");
  if (it == config.end() || it->is_null()) {
    return headers;
  }
  const auto bad = Failure{"invalid argument `headers`: expected a list of [name, value] pairs"};
  if (!it->is_array()) {
    return bad;
  }
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return bad;
    }
    auto name = pair[0].get<std::string>();
    auto value = pair[1].get<std::string>();
    if (!isToken(name)) {
      return Failure{"invalid header name: " + name};
    }
    if (!isHeaderValue(value)) {
      return Failure{"invalid value of header " + name};
    }
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

Result<std::optional<shell::Bytes>> readBody(const shell::Json& config) {
  const auto it = config.find("data");
  if (it == config.end() || it->is_null()) {
    // No body and an empty body differ: null or absent gives an empty optional, while [] gives a
    // body of 0 bytes.
    return std::optional<shell::Bytes>{};
  }
  if (!it->is_array()) {
    return Failure{"invalid argument `data`: expected a list of byte values or null"};
  }
  if (it->size() > kMaxRequestBody) {
    return Failure{"request body too large: " + std::to_string(it->size()) + " bytes (at most " +
                   std::to_string(kMaxRequestBody) + ")"};
  }
  shell::Bytes body;
  body.reserve(it->size());
  for (const auto& byte : *it) {
    // Anything but a number becomes -1 and fails the same test as 256 or 1.5, so the cast below
    // always fits a byte.
    const double v = byte.is_number() ? byte.get<double>() : -1;
    if (!(v >= 0 && v <= 255) || std::floor(v) != v) {
      return Failure{"invalid argument `data`: expected a list of byte values or null"};
    }
    body.push_back(static_cast<std::uint8_t>(v));
  }
  return std::optional<shell::Bytes>{std::move(body)};
}

}  // namespace

Result<RequestConfig> parseClientConfig(const shell::Json& args) {
  const auto it = args.find("clientConfig");
  if (it == args.end() || !it->is_object()) {
    return Failure{it == args.end() ? "missing argument `clientConfig`"
                                    : "invalid argument `clientConfig`: expected an object"};
  }
  const shell::Json& config = *it;
  RequestConfig request;
  auto method = optionalString(config, "method");
  auto url = requiredString(config, "url");
  auto headers = readHeaders(config);
  auto body = readBody(config);
  auto connect = milliseconds(config, "connectTimeout");
  auto overall = milliseconds(config, "timeout");
  auto limit = bodyLimit(config);
  // All fields are read first, then the first failure in this order is reported: a bad `url` and a
  // bad `timeout` together give the message about `url`. The values are dereferenced only after
  // this loop has found no error.
  for (const std::string* failed :
       {method ? nullptr : &method.error(), url ? nullptr : &url.error(),
        headers ? nullptr : &headers.error(), body ? nullptr : &body.error(),
        connect ? nullptr : &connect.error(), overall ? nullptr : &overall.error(),
        limit ? nullptr : &limit.error()}) {
    if (failed != nullptr) {
      return Failure{*failed};
    }
  }
  request.method = method->value_or("GET");
  if (!isToken(request.method)) {
    return Failure{"invalid method: " + request.method};
  }
  // redirectedHop compares with "POST" and "HEAD" exactly, so "post" has to become "POST" here.
  std::transform(request.method.begin(), request.method.end(), request.method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  request.url = std::move(*url);
  request.headers = std::move(*headers);
  request.body = std::move(*body);
  request.connectTimeoutMs = *connect;
  request.timeoutMs = *overall;
  request.maxBodySize = *limit;
  return request;
}

bool isRedirect(long status) {
  // Other 3xx answers, such as 300 and 304, are not treated as redirects.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Hop redirectedHop(const Hop& from, long status, std::string location) {
  Hop next = from;
  // Taken over whole, so the caller must pass an absolute URL, not a relative Location value.
  next.url = std::move(location);
  // A POST answered with 302 goes on as a GET without its body; with 307 it stays a POST and keeps
  // it. A PUT becomes a GET on 303 only, and HEAD stays HEAD throughout.
  const bool becomesGet = (status == 303 && from.method != "HEAD") ||
                          ((status == 301 || status == 302) && from.method == "POST");
  if (becomesGet) {
    next.method = "GET";
    next.body.reset();
  }
  // Credentials for one origin must not reach another. They are removed from the hop itself, so
  // they do not come back if a later redirect built from it returns to the first origin.
  if (!sameOrigin(from.url, next.url)) {
    std::erase_if(next.headers, [](const Header& header) {
      const std::string name = lower(header.first);
      return name == "authorization" || name == "x-api-key";
    });
  }
  return next;
}

bool isForbiddenRequestHeader(const std::string& name, const std::string& value) {
  // Entries must be in lower case, as the name is lowered before the search. The size is fixed: a
  // new entry needs the 22 raised.
  static const std::array<std::string_view, 22> names = {
      "accept-charset",
      "accept-encoding",
      "access-control-request-headers",
      "access-control-request-method",
      "access-control-request-private-network",
      "connection",
      "content-length",
      "cookie",
      "cookie2",
      "date",
      "dnt",
      "expect",
      "host",
      "keep-alive",
      "origin",
      "referer",
      "set-cookie",
      "te",
      "trailer",
      "transfer-encoding",
      "upgrade",
      "via",
  };
  const std::string key = lower(name);
  if (std::find(names.begin(), names.end(), key) != names.end() || key.starts_with("proxy-") ||
      key.starts_with("sec-")) {
    return true;
  }
  // These headers are judged by value: "PATCH" passes, while "GET, Trace" is split at the comma,
  // trimmed, lowered and refused for its second item.
  if (key == "x-http-method" || key == "x-http-method-override" || key == "x-method-override") {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      auto item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
        item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
        item.remove_suffix(1);
      const auto method = lower(item);
      if (method == "connect" || method == "trace" || method == "track") {
        return true;
      }
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  return false;
}

std::vector<Header> outgoingHeaders(const std::vector<Header>& requested,
                                    const std::string& userAgent, const std::string& origin) {
  std::vector<Header> out;
  bool hasUserAgent = false;
  for (const auto& [name, value] : requested) {
    // A forbidden header is dropped without an error, and the remaining ones are kept in their
    // order.
    if (isForbiddenRequestHeader(name, value)) {
      continue;
    }
    hasUserAgent = hasUserAgent || lower(name) == "user-agent";
    out.emplace_back(name, value);
  }
  if (!hasUserAgent) {
    out.emplace_back("User-Agent", userAgent);
  }
  // A page's own Origin was dropped above as forbidden, so this is the only one in the list.
  if (!origin.empty()) {
    out.emplace_back("Origin", origin);
  }
  return out;
}

ProxySetting proxyFromEnvironment(const std::string& scheme,
                                  const std::function<const char*(const char*)>& getenv) {
  const auto first = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names) {
      const char* value = getenv(name);
      // A variable set to nothing counts as unset, so the search goes on to the next name.
      if (value != nullptr && *value != '\0') {
        return value;
      }
    }
    return {};
  };
  ProxySetting setting;
  if (scheme == "https") {
    setting.proxy = first({"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    setting.proxy = first({"http_proxy", "HTTP_PROXY"});
  }
  // The scheme's own variable wins over all_proxy. A scheme other than "http" and "https",
  // compared in lower case, comes here with nothing set.
  if (setting.proxy.empty()) {
    setting.proxy = first({"all_proxy", "ALL_PROXY"});
  }
  setting.noProxy = first({"no_proxy", "NO_PROXY"});
  return setting;
}

std::string statusText(long status) {
  static const std::map<long, std::string_view> texts = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  const auto it = texts.find(status);
  // An unlisted code such as 299 gives an empty text, not an error.
  return it == texts.end() ? std::string() : std::string(it->second);
}

}  // namespace pelmora::bridges::http
