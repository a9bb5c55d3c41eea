// Resolves a command name against the grant tables; the texts the page receives on refusal live
// here too so every refusal reads the same.
#include "shell/permissions.h"

#include <algorithm>

namespace pelmora::shell {
namespace {

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

// A grant without window patterns matches no window.
bool grantMatches(const Grant& grant, const CallOrigin& origin) {
  if (!origin.local) {
    return false;
  }
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [&](const std::string& p) { return matchesWildcard(p, origin.window); });
}

// The pointers refer into the table, which must stay unchanged while they are used. An unknown key
// gives an empty list.
std::vector<const Grant*> matchingGrants(const GrantTable& table, std::string_view key,
                                         const CallOrigin& origin) {
  std::vector<const Grant*> found;
  if (auto it = table.find(key); it != table.end()) {
    for (const Grant& grant : it->second) {
      if (grantMatches(grant, origin)) {
        found.push_back(&grant);
      }
    }
  }
  return found;
}

// The name must already start with the plugin prefix. "plugin:app|version" gives "app"; without a
// bar the whole rest is the name.
std::string_view pluginNameOf(std::string_view name) {
  name.remove_prefix(kPluginPrefix.size());
  return name.substr(0, name.find('|'));
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view text) {
  // Iterative glob with single-star backtracking: linear enough for labels.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes just after it.
      // For "*ab" on "aab" the star first takes nothing, fails at the second "a", then takes one
      // "a" and the rest fits.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  // Stars left over at the end match the empty run, so "main*" accepts "main".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Denials are looked up before grants, so one matching denial refuses the command however many
// grants allow it. A name without the plugin prefix is reported as OwnCommand without a look at
// the table or the origin.
CheckResult checkCommand(const PermissionTable& table, std::string_view name,
                         const CallOrigin& origin) {
  if (!name.starts_with(kPluginPrefix)) {
    return {CheckResult::Verdict::OwnCommand, {}};
  }
  if (!matchingGrants(table.denied, name, origin).empty()) {
    // An empty result means Refused, the verdict's default.
    return {};
  }
  const auto grants = matchingGrants(table.allowed, name, origin);
  if (grants.empty()) {
    return {};
  }
  CheckResult result{CheckResult::Verdict::Granted, {}};
  // Scopes are appended, not compared, so entries from several grants add up and duplicates
  // remain.
  auto merge = [&](const Scope& scope) {
    result.scope.allow.insert(result.scope.allow.end(), scope.allow.begin(), scope.allow.end());
    result.scope.deny.insert(result.scope.deny.end(), scope.deny.begin(), scope.deny.end());
  };
  for (const Grant* grant : grants) {
    merge(grant->scope);
  }
  // The plugin-wide scope is added only once a grant has matched; by itself it permits no command.
  if (auto it = table.pluginScopes.find(pluginNameOf(name)); it != table.pluginScopes.end()) {
    merge(it->second);
  }
  return result;
}

std::string notAllowedText(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string notFoundText(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace pelmora::shell
