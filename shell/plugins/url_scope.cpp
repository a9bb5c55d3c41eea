// URL scope matching of the HTTP bridge.
#include "shell/plugins/url_scope.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "shell/plugins/glob.h"

namespace pelmora::bridges::http {
namespace {

// Decides whether a request URL is within the plugin's scope and whether two URLs share an origin.
// URLs are split by libcurl, but patterns are split by hand because they may hold wildcards; both
// end up as these four parts, which are then compared one by one. Query, fragment and user name
// are not kept, so they play no part in a match. A URL that cannot be parsed matches no pattern,
// so checkUrlScope refuses it.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<UrlParts> parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // Copies the text out and frees libcurl's buffer, so no caller has to release it.
  const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK) {
      return std::nullopt;
    }
    std::string value = text;
    curl_free(text);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // Fills in the scheme's default port, so an https URL without a port compares as "443".
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || !port || !path) {
    return std::nullopt;
  }
  return UrlParts{lower(*scheme), lower(*host), *port, *path};
}

std::optional<UrlParts> parsePattern(const std::string& pattern) {
  const auto schemeEnd = pattern.find("://");
  if (schemeEnd == std::string::npos) {
    return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = lower(pattern.substr(0, schemeEnd));
  const auto authorityStart = schemeEnd + 3;
  const auto pathStart = pattern.find('/', authorityStart);
  // Without a slash pathStart is npos, and substr cuts the oversized count at the end of the text.
  std::string authority = pattern.substr(authorityStart, pathStart - authorityStart);
  parts.path = pathStart == std::string::npos ? "/" : pattern.substr(pathStart);
  const auto colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, while "[::1]:8080"
  // has port 8080.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    parts.port = authority.substr(colon + 1);
    authority.resize(colon);
  } else {
    // A pattern without a port accepts every port, whereas one without a path accepts only "/".
    parts.port = "*";
  }
  parts.host = lower(authority);
  return parts;
}

}  // namespace

// Two URLs that cannot be parsed are not the same origin, even if their texts are equal.
bool sameOrigin(const std::string& a, const std::string& b) {
  const auto first = parseUrl(a);
  const auto second = parseUrl(b);
  return first && second && first->scheme == second->scheme && first->host == second->host &&
         first->port == second->port;
}

bool urlMatchesPattern(const std::string& url, const std::string& pattern) {
  const auto target = parseUrl(url);
  const auto want = parsePattern(pattern);
  if (!target || !want) {
    return false;
  }
  return globMatches(target->scheme, want->scheme) && globMatches(target->host, want->host) &&
         globMatches(target->port, want->port) && globMatches(target->path, want->path);
}

Result<Done> checkUrlScope(const shell::Scope& scope, const std::string& url) {
  const auto matches = [&](const shell::Json& entry) {
    const auto it = entry.find("url");
    // Entries without a text `url` match nothing.
    return it != entry.end() && it->is_string() && urlMatchesPattern(url, it->get<std::string>());
  };
  const bool denied = std::any_of(scope.deny.begin(), scope.deny.end(), matches);
  // A deny match wins over any allow match, and an empty allow list refuses every URL.
  if (denied || std::none_of(scope.allow.begin(), scope.allow.end(), matches)) {
    return Failure{"url not allowed on the configured scope: " + url};
  }
  return Done{};
}

}  // namespace pelmora::bridges::http
