// Placeholder bridges that answer every command with an error until the real ones land.
#include <string>

#include "shell/plugins/bridges.h"

namespace pelmora::bridges {
namespace {

class PendingPlugin final : public shell::Plugin {
 public:
  explicit PendingPlugin(std::string name) : name_(std::move(name)) {}
  // The view points into name_, so it is valid only while the plugin lives.
  [[nodiscard]] std::string_view name() const override { return name_; }
  bool handle(shell::Invocation& invocation) override {
    // Rejects before returning, whatever the command, so a caller gets an error and is not left
    // waiting. A key "x" answers "not implemented yet: x".
    invocation.reply.reject("not implemented yet: " + invocation.key);
    return true;
  }

 private:
  std::string name_;
};

}  // namespace

// The factories differ only in the name they pass, and each call makes a separate instance.
std::unique_ptr<shell::Plugin> makeHttpPlugin() {
  return std::make_unique<PendingPlugin>("http");
}
std::unique_ptr<shell::Plugin> makeFsPlugin() {
  return std::make_unique<PendingPlugin>("fs");
}
std::unique_ptr<shell::Plugin> makePathPlugin() {
  return std::make_unique<PendingPlugin>("path");
}
std::unique_ptr<shell::Plugin> makeSecretPlugin() {
  return std::make_unique<PendingPlugin>("secret");
}

}  // namespace pelmora::bridges
