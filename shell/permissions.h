// The permission check every page command passes before it is dispatched: resolved grants per
// command key, matched against the calling window and the page's origin.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace pelmora::shell {

struct Grant {
  std::vector<std::string> windows;  // wildcard patterns over the calling window's label
  Scope scope;                       // the grant's own command scope (may be empty)
};

// Grants here are all of the local execution context: they match only calls from the page of
// the shell's own origin. The program defines no permissions of its own, so names without the
// plugin prefix are never looked up.
struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::string, Scope, std::less<>> pluginScopes;  // bridge-wide scopes by plugin name
};

struct CallOrigin {
  std::string window;  // label of the calling window
  bool local = false;  // the page is served from the shell's own origin
};

struct CheckResult {
  enum class Verdict { OwnCommand, Granted, Refused };
  Verdict verdict = Verdict::Refused;
  Scope scope;  // for Granted: the matching grants' scopes merged with the plugin-wide scope
};

CheckResult checkCommand(const PermissionTable& table, std::string_view name,
                         const CallOrigin& origin);

// Glob match with '*' (any run) and '?' (one character), as window patterns use.
bool matchesWildcard(std::string_view pattern, std::string_view text);

std::string notAllowedText(std::string_view name);
std::string notFoundText(std::string_view name);

inline constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace pelmora::shell
