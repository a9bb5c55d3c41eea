// Routes one page command: the permission check, then the plugin named by "plugin:<name>|..." or
// the program's own command handler; every path ends in exactly one answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/permissions.h"
#include "shell/plugin.h"

namespace pelmora::shell {

// The handler of the program's own commands: answers through the reply and returns true, or
// returns false (leaving the reply untouched) for a name it does not know.
using CommandHandler = std::function<bool(const std::string& name, const Payload&, Reply&)>;

class CommandRouter {
 public:
  CommandRouter(std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler ownCommands,
                PermissionTable permissions);

  // Runs each plugin's set-up in registration order with its entry of the plugin configuration;
  // stops at the first failure and answers its description.
  std::optional<std::string> setupPlugins(const SetupContext& base, const Json& pluginConfig);

  // Must run on the main thread. Never throws: a failure inside a handler rejects the call.
  void dispatch(const std::string& name, Payload payload, const CallOrigin& origin,
                Reply reply) noexcept;

  void exitPlugins();

 private:
  Plugin* findPlugin(std::string_view name) const;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler ownCommands_;
  PermissionTable permissions_;
};

}  // namespace pelmora::shell
