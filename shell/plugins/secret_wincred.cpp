// The token store on Windows: a generic credential of the Credential Manager, named by the
// application identifier. Its persistence is "local machine": kept across sign-ins on this
// computer, readable by this Windows user alone, never roamed to other machines.
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include "shell/native_text.h"
#include "shell/plugins/secret_store.h"

namespace pelmora::bridges::secrets {
namespace {

// Windows' limit on a credential's blob (5 * 512 bytes; older SDK headers still say 512).
constexpr std::size_t kMaxToken = 2560;

Failure unavailable(DWORD code) {
  return Failure{"protected token store unavailable: " + shell::systemErrorText(code)};
}

class CredentialManager final : public SecretStore {
 public:
  explicit CredentialManager(std::string_view identifier)
      : target_(shell::widen(identifier.empty() ? std::string_view("pelmora") : identifier)) {}

  Result<std::optional<std::string>> read() override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) {
        return std::optional<std::string>{};
      }
      return unavailable(code);
    }
    std::optional<std::string> token(std::in_place,
                                     reinterpret_cast<const char*>(credential->CredentialBlob),
                                     credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return token;
  }

  Result<Done> write(const std::string& token) override {
    // Windows refuses a larger blob; checked here so that every system answers alike.
    if (token.size() > kMaxToken) {
      return Failure{"protected token store refused the token: it is longer than " +
                     std::to_string(kMaxToken) + " bytes"};
    }
    std::wstring user = L"sign-in";
    std::wstring comment = L"Pelmora Till sign-in token";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user.data();
    credential.Comment = comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(token.size());
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(token.data()));  // NOLINT: read only
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
      return unavailable(GetLastError());
    }
    return Done{};
  }

  Result<Done> remove() override {
    if (!CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NOT_FOUND) {
        return unavailable(code);
      }
    }
    return Done{};
  }

 private:
  std::wstring target_;
};

}  // namespace

std::unique_ptr<SecretStore> makeSecretStore(std::string_view identifier) {
  return std::make_unique<CredentialManager>(identifier);
}

}  // namespace pelmora::bridges::secrets
