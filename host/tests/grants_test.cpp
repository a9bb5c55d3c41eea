// The grants of the window "main", checked through the shell's permission check.
#include "host/grants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::host {
namespace {

using shell::CallOrigin;
using shell::CheckResult;
using shell::Json;

// Asks the shell's checkCommand about single commands and looks into the table that
// mainWindowPermissions returns. The helper builds its table once, in a function-local static, and
// reuses it for every call; tests that need the table's entries or the scopes build their own. A
// check takes a command name and an origin, which defaults to the local page of "main", and yields
// a verdict together with the scope granted to the call.
CheckResult::Verdict verdict(const std::string& name, const CallOrigin& origin = {"main", true}) {
  static const shell::PermissionTable table = mainWindowPermissions();
  return shell::checkCommand(table, name, origin).verdict;
}

TEST(GrantsTest, StandardSetsAndTheThumbnailAndTokenExtras) {
  const auto table = mainWindowPermissions();
  // 104 standard keys, plus batch, write_file and the three token commands.
  EXPECT_EQ(table.allowed.size(), 104U + 5U);
  EXPECT_TRUE(table.denied.empty());
  // A key with two grants, or a grant naming a second window, would reach further than "main", so
  // both are pinned. The ASSERT also keeps grants[0] from being read on an empty list.
  for (const auto& [key, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1U) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
  }
}

TEST(GrantsTest, WhatThePageMayAndMayNotCall) {
  using V = CheckResult::Verdict;
  // Plugin commands match by exact case: sql|load is granted while sql|Load is refused. Names
  // without the plugin prefix give OwnCommand even when misspelt, so that verdict does not say
  // that a handler knows the name.
  const std::vector<std::pair<std::string, V>> cases = {
      {"plugin:sql|load", V::Granted},
      {"plugin:sql|execute", V::Granted},
      {"plugin:sql|select", V::Granted},
      {"plugin:sql|close", V::Granted},
      {"plugin:sql|batch", V::Granted},
      {"plugin:http|fetch", V::Granted},
      {"plugin:http|fetch_cancel_body", V::Granted},
      {"plugin:path|join", V::Granted},
      {"plugin:path|resolve_directory", V::Granted},
      {"plugin:resources|close", V::Granted},
      {"plugin:app|corvane_version", V::Granted},
      {"plugin:window|title", V::Granted},
      {"plugin:fs|exists", V::Granted},
      {"plugin:fs|mkdir", V::Granted},
      {"plugin:fs|write_file", V::Granted},
      {"plugin:fs|read_text_file_lines_next", V::Granted},
      {"plugin:secret|get_token", V::Granted},
      {"plugin:secret|set_token", V::Granted},
      {"plugin:secret|delete_token", V::Granted},
      {"plugin:fs|open", V::Refused},
      {"plugin:fs|write", V::Refused},
      {"plugin:fs|write_text_file", V::Refused},
      {"plugin:fs|remove", V::Refused},
      {"plugin:log|log", V::Refused},
      {"plugin:shell|open", V::Refused},
      {"plugin:window|close", V::Refused},
      {"plugin:sql|Load", V::Refused},
      {"print_thermal", V::OwnCommand},
      {"Print_thermal", V::OwnCommand},
      {" print_thermal", V::OwnCommand},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(verdict(name), expected) << name;
  }
}

TEST(GrantsTest, GrantsCoverOnlyTheLocalPageOfMain) {
  // The same command is granted to the default origin, so each refusal here comes from the origin
  // alone: first the false flag, then the other label.
  EXPECT_EQ(verdict("plugin:sql|load", {"main", false}), CheckResult::Verdict::Refused);
  EXPECT_EQ(verdict("plugin:sql|load", {"second", true}), CheckResult::Verdict::Refused);
}

TEST(GrantsTest, ScopesTravelWithTheCall) {
  const auto table = mainWindowPermissions();
  const auto http = shell::checkCommand(table, "plugin:http|fetch", {"main", true});
  EXPECT_EQ(http.scope.allow,
            (std::vector<Json>{Json{{"url", "https://*/*"}}, Json{{"url", "http://*/*"}}}));
  const auto fs = shell::checkCommand(table, "plugin:fs|write_file", {"main", true});
  // Two patterns are needed: the first names the folder itself, the second what lies beneath it.
  EXPECT_EQ(fs.scope.allow, (std::vector<Json>{Json{{"path", "$APPDATA/thumbnails"}},
                                               Json{{"path", "$APPDATA/thumbnails/**"}}}));
  // A command granted without a scope carries an empty allow list, which is not a refusal.
  EXPECT_TRUE(shell::checkCommand(table, "plugin:sql|load", {"main", true}).scope.allow.empty());
}

}  // namespace
}  // namespace pelmora::host
