// The protected token store "secret": one sign-in token for the current user, kept in the
// user's keyring through the Secret Service. The token is never logged or written by us.
#include <libsecret/secret.h>

#include <map>

#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/worker_pool.h"

namespace pelmora::bridges {
namespace {

using shell::Invocation;

constexpr const char* kAccountAttribute = "account";
constexpr const char* kAccount = "sign-in";

std::string unavailable(GError* error) {
  std::string text = "protected token store unavailable: ";
  text += error != nullptr && error->message != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return text;
}

void wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) {
    bytes[i] = 0;
  }
  secret.clear();
}

class SecretPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "secret"; }

  std::optional<std::string> setup(const shell::SetupContext& context) override {
    schemaName_ =
        (context.identifier.empty() ? std::string("pelmora") : context.identifier) + ".SignInToken";
    schema_ = SecretSchema{};
    schema_.name = schemaName_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return std::nullopt;
  }

  bool handle(Invocation& call) override {
    if (call.command != "get_token" && call.command != "set_token" &&
        call.command != "delete_token") {
      return false;
    }
    if (schemaName_.empty()) {
      call.reply.reject("the protected token store has not been set up");
      return true;
    }
    auto args = argumentObject(call.payload);
    if (!args) {
      call.reply.reject(args.error());
      return true;
    }
    // Keyring calls go over D-Bus and may wait for a service to start: never on the main thread.
    if (call.command == "get_token") {
      worker_.post([this, reply = call.reply] { read(reply); });
    } else if (call.command == "delete_token") {
      worker_.post([this, reply = call.reply] { remove(reply); });
    } else {
      auto token = requiredString(**args, "token");
      if (!token) {
        call.reply.reject(token.error());
        return true;
      }
      worker_.post([this, reply = call.reply, token = std::move(*token)]() mutable {
        write(reply, token);
        wipe(token);
      });
    }
    return true;
  }

 private:
  void read(const shell::Reply& reply) const {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_sync(&schema_, nullptr, &error, kAccountAttribute,
                                               kAccount, nullptr);
    if (error != nullptr) {
      return reply.reject(unavailable(error));
    }
    if (token == nullptr) {
      return reply.resolve(nullptr);
    }
    std::string copy = token;
    secret_password_free(token);
    reply.resolve(copy);
    wipe(copy);
  }

  void write(const shell::Reply& reply, const std::string& token) const {
    GError* error = nullptr;
    secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, "Pelmora Till sign-in token",
                               token.c_str(), nullptr, &error, kAccountAttribute, kAccount,
                               nullptr);
    if (error != nullptr) {
      return reply.reject(unavailable(error));
    }
    reply.resolve(nullptr);
  }

  void remove(const shell::Reply& reply) const {
    GError* error = nullptr;
    secret_password_clear_sync(&schema_, nullptr, &error, kAccountAttribute, kAccount, nullptr);
    if (error != nullptr) {
      return reply.reject(unavailable(error));
    }
    reply.resolve(nullptr);
  }

  std::string schemaName_;
  SecretSchema schema_{};
  WorkerPool worker_{1};  // last member: its thread ends before the schema goes
};

}  // namespace

std::unique_ptr<shell::Plugin> makeSecretPlugin() {
  return std::make_unique<SecretPlugin>();
}

}  // namespace pelmora::bridges
