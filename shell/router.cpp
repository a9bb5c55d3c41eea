// Command routing: the single boundary where exceptions from handlers turn into error texts.
#include "shell/router.h"

#include <exception>
#include <utility>

#include "shell/log.h"

namespace pelmora::shell {

// Sends a page command to the program's own handler or to a plugin, and takes the plugins from
// set-up to exit. A dispatch passes the origin check, then the permission check, whose verdict
// decides the path; a name that nobody takes is rejected as not found. The router owns the
// plugins, and findPlugin only lends a pointer to one of them.
CommandRouter::CommandRouter(std::vector<std::unique_ptr<Plugin>> plugins,
                             CommandHandler ownCommands, PermissionTable permissions)
    : plugins_(std::move(plugins)),
      ownCommands_(std::move(ownCommands)),
      permissions_(std::move(permissions)) {}

std::optional<std::string> CommandRouter::setupPlugins(const SetupContext& base,
                                                       const Json& pluginConfig) {
  for (const auto& plugin : plugins_) {
    // A fresh copy for each plugin, so one plugin's configuration does not carry over to the next;
    // a plugin without an entry gets an empty object.
    SetupContext context = base;
    const std::string name(plugin->name());
    context.config = pluginConfig.contains(name) ? pluginConfig.at(name) : Json::object();
    if (auto error = plugin->setup(context)) {
      return "plugin " + name + ": " + *error;
    }
  }
  return std::nullopt;
}

Plugin* CommandRouter::findPlugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) {
      return plugin.get();
    }
  }
  return nullptr;
}

void CommandRouter::dispatch(const std::string& name, Payload payload, const CallOrigin& origin,
                             Reply reply) noexcept {
  try {
    // A page from any other origin reaches no command at all, the program's own included: the
    // channel is visible to whatever document the web view shows.
    if (!origin.local) {
      reply.reject(notAllowedText(name));
      return;
    }
    const CheckResult check = checkCommand(permissions_, name, origin);
    switch (check.verdict) {
      case CheckResult::Verdict::Refused:
        reply.reject(notAllowedText(name));
        return;
      case CheckResult::Verdict::OwnCommand:
        // An empty handler is tested first, since calling it would throw and the page would get
        // that error's text in place of "not found".
        if (!ownCommands_ || !ownCommands_(name, payload, reply)) {
          reply.reject(notFoundText(name));
        }
        return;
      case CheckResult::Verdict::Granted:
        break;
    }
    // With "plugin:resources|close", rest is "resources|close" and bar is 9, which gives the
    // plugin "resources" and the command "close".
    const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    Plugin* plugin = bar == std::string_view::npos ? nullptr : findPlugin(rest.substr(0, bar));
    if (plugin == nullptr) {
      reply.reject(notFoundText(name));
      return;
    }
    Invocation invocation{name, std::string(rest.substr(bar + 1)), std::move(payload), check.scope,
                          reply};
    if (!plugin->handle(invocation)) {
      reply.reject(notFoundText(name));
    }
  } catch (const std::exception& error) {
    logRecord(LogLevel::Error, "shell", "command failed: " + std::string(error.what()));
    reply.reject(error.what());
  } catch (...) {
    reply.reject("command failed");
  }
}

// The hooks run in registration order, the same as set-up, not in reverse.
void CommandRouter::exitPlugins() {
  for (const auto& plugin : plugins_) {
    plugin->exit();
  }
}

}  // namespace pelmora::shell
