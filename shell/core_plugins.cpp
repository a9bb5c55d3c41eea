// The "app" and "resources" plugins.
#include "shell/core_plugins.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace pelmora::shell {
namespace {

// Answers from the copy of the program's facts it was built with, so replies stay the same for the
// plugin's lifetime. An unknown command returns false and leaves the reply untouched.
class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(AppInfo info) : info_(std::move(info)) {}

  [[nodiscard]] std::string_view name() const override { return "app"; }

  bool handle(Invocation& call) override {
    if (call.command == "name") {
      call.reply.resolve(info_.name);
    } else if (call.command == "version") {
      call.reply.resolve(info_.version);
    } else if (call.command == "identifier") {
      call.reply.resolve(info_.identifier);
    } else if (call.command == "corvane_version") {
      call.reply.resolve(std::string(kShellVersion));
    } else if (call.command == "bundle_type") {
      // A missing bundle type reaches the page as JSON null, not as a rejection.
      call.reply.resolve(info_.bundleType ? Json(*info_.bundleType) : Json(nullptr));
    } else {
      return false;
    }
    return true;
  }

 private:
  AppInfo info_;
};

// Reads `rid` from a JSON object payload; a payload of another kind, a missing field or an
// unusable number gives nothing, which the caller turns into a rejection.
std::optional<ResourceTable::Id> resourceId(const Payload& payload) {
  if (!payload.isJson() || !payload.json().is_object()) {
    return std::nullopt;
  }
  const auto rid = payload.json().find("rid");
  // Only numbers stored as unsigned pass, so -1, 1.5 and "3" are refused. The range is checked on
  // 64 bits before the conversion, since narrowing an oversized number could yield the id of
  // another resource.
  if (rid == payload.json().end() || !rid->is_number_unsigned() ||
      rid->get<std::uint64_t>() > std::numeric_limits<ResourceTable::Id>::max()) {
    return std::nullopt;
  }
  return rid->get<ResourceTable::Id>();
}

// Shares ownership of the table, so the table lives at least as long as the plugin.
class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

  [[nodiscard]] std::string_view name() const override { return "resources"; }

  bool handle(Invocation& call) override {
    if (call.command != "close") {
      return false;
    }
    const auto id = resourceId(call.payload);
    if (!id) {
      // A bad argument still returns true: the command was recognised and has been answered, here
      // by a rejection.
      call.reply.reject("invalid argument `rid`: expected a resource id");
      return true;
    }
    if (!table_->close(*id)) {
      call.reply.reject("resource id " + std::to_string(*id) + " is invalid");
      return true;
    }
    call.reply.resolve(nullptr);
    return true;
  }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> makeAppPlugin(AppInfo info) {
  return std::make_unique<AppPlugin>(std::move(info));
}

std::unique_ptr<Plugin> makeResourcesPlugin(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ResourcesPlugin>(std::move(table));
}

}  // namespace pelmora::shell
