// The platform's protected per-user storage of the one sign-in token: one back end per
// platform, each in its own file. Calls may block (a keyring over D-Bus), so the token store
// plugin makes them off the window's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace pelmora::bridges::secrets {

class SecretStore {
 public:
  SecretStore() = default;
  virtual ~SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;
  SecretStore(SecretStore&&) = delete;
  SecretStore& operator=(SecretStore&&) = delete;

  // The stored token, or nullopt when none is stored.
  virtual Result<std::optional<std::string>> read() = 0;
  virtual Result<Done> write(const std::string& token) = 0;
  // Removing a token that is not there succeeds.
  virtual Result<Done> remove() = 0;
};

// The store of this platform, its entry named by the application identifier.
std::unique_ptr<SecretStore> makeSecretStore(std::string_view identifier);

// Overwrites a copy of the token before its memory is given back.
void wipe(std::string& secret);

}  // namespace pelmora::bridges::secrets
