// The HTTP bridge's URL scope: which request URLs the page may reach.
//
// Scope entries are {"url": "<pattern>"}. A pattern is "<scheme>://<host>[:<port>]/<path>":
// `*` in the host matches any run of characters, `*` in the path any run including "/"; a
// pattern without a port matches every port; query and fragment are never tested. So
// "https://*/*" matches every https URL. A deny entry that matches refuses the URL; otherwise
// an allow entry must match.
#pragma once

#include <string>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::bridges::http {

bool urlMatchesPattern(const std::string& url, const std::string& pattern);

// Same scheme, host and port (a missing port is the scheme's default); false when either URL
// cannot be read.
bool sameOrigin(const std::string& a, const std::string& b);

// Refuses with "url not allowed on the configured scope: " + url.
Result<Done> checkUrlScope(const shell::Scope& scope, const std::string& url);

}  // namespace pelmora::bridges::http
