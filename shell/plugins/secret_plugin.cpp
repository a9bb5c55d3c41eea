// The protected token store "secret": one sign-in token for the current user, kept in the
// platform's protected per-user storage (secret_store.h). The token is never logged or written
// by us.
#include <map>

#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/secret_store.h"
#include "shell/plugins/worker_pool.h"

namespace pelmora::bridges {
namespace {

using shell::Invocation;

void answer(const shell::Reply& reply, const Result<Done>& done) {
  if (done) {
    reply.resolve(nullptr);
  } else {
    reply.reject(done.error());
  }
}

class SecretPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "secret"; }

  std::optional<std::string> setup(const shell::SetupContext& context) override {
    store_ = secrets::makeSecretStore(context.identifier);
    return std::nullopt;
  }

  bool handle(Invocation& call) override {
    if (call.command != "get_token" && call.command != "set_token" &&
        call.command != "delete_token") {
      return false;
    }
    if (!store_) {
      call.reply.reject("the protected token store has not been set up");
      return true;
    }
    auto args = argumentObject(call.payload);
    if (!args) {
      call.reply.reject(args.error());
      return true;
    }
    // The store may wait for a service (a keyring over D-Bus): never on the main thread.
    if (call.command == "get_token") {
      worker_.post([this, reply = call.reply] { read(reply); });
    } else if (call.command == "delete_token") {
      worker_.post([this, reply = call.reply] { answer(reply, store_->remove()); });
    } else {
      auto token = requiredString(**args, "token");
      if (!token) {
        call.reply.reject(token.error());
        return true;
      }
      worker_.post([this, reply = call.reply, token = std::move(*token)]() mutable {
        answer(reply, store_->write(token));
        secrets::wipe(token);
      });
    }
    return true;
  }

 private:
  void read(const shell::Reply& reply) const {
    auto token = store_->read();
    if (!token) {
      return reply.reject(token.error());
    }
    if (!token->has_value()) {
      return reply.resolve(nullptr);
    }
    reply.resolve(**token);
    secrets::wipe(**token);
  }

  std::unique_ptr<secrets::SecretStore> store_;
  WorkerPool worker_{1};  // last member: its thread ends before the store goes
};

}  // namespace

void secrets::wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) {
    bytes[i] = 0;
  }
  secret.clear();
}

std::unique_ptr<shell::Plugin> makeSecretPlugin() {
  return std::make_unique<SecretPlugin>();
}

}  // namespace pelmora::bridges
