// The token store on Linux: the user's keyring through the Secret Service (libsecret).
#include <libsecret/secret.h>

#include "shell/plugins/secret_store.h"

namespace pelmora::bridges::secrets {
namespace {

// This attribute pair is the key of the entry. Storing, looking up and clearing must all pass the
// same pair, or a stored token would no longer be found.
constexpr const char* kAccountAttribute = "account";
constexpr const char* kAccount = "sign-in";

// Takes over `error` and frees it once its message is copied, so a caller must not use its pointer
// afterwards. A null error gives "unknown failure".
Failure unavailable(GError* error) {
  std::string text = "protected token store unavailable: ";
  text += error != nullptr && error->message != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return Failure{std::move(text)};
}

class Keyring final : public SecretStore {
 public:
  // An empty identifier gives the schema name "pelmora.SignInToken". The schema keeps only a
  // pointer into schemaName_, so that string must stay unchanged as long as the object lives.
  explicit Keyring(std::string_view identifier)
      : schemaName_((identifier.empty() ? std::string("pelmora") : std::string(identifier)) +
                    ".SignInToken") {
    schema_.name = schemaName_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The entry with a null name ends the attribute list.
    schema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  Result<std::optional<std::string>> read() override {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_sync(&schema_, nullptr, &error, kAccountAttribute,
                                               kAccount, nullptr);
    // A null token can mean failure or no entry, so the error is tested first.
    if (error != nullptr) {
      return unavailable(error);
    }
    if (token == nullptr) {
      return std::optional<std::string>{};
    }
    std::optional<std::string> copy(token);
    // The library's own free function also clears the token's memory, which a plain g_free would
    // not do.
    secret_password_free(token);
    return copy;
  }

  // Storing again under the same attributes replaces the earlier token.
  Result<Done> write(const std::string& token) override {
    GError* error = nullptr;
    secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, "Pelmora Till sign-in token",
                               token.c_str(), nullptr, &error, kAccountAttribute, kAccount,
                               nullptr);
    if (error != nullptr) {
      return unavailable(error);
    }
    return Done{};
  }

  Result<Done> remove() override {
    GError* error = nullptr;
    // The call returns false when nothing matched, without setting an error. Only `error` is
    // therefore tested, and removing an absent token succeeds.
    secret_password_clear_sync(&schema_, nullptr, &error, kAccountAttribute, kAccount, nullptr);
    if (error != nullptr) {
      return unavailable(error);
    }
    return Done{};
  }

 private:
  std::string schemaName_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<SecretStore> makeSecretStore(std::string_view identifier) {
  return std::make_unique<Keyring>(identifier);
}

}  // namespace pelmora::bridges::secrets
