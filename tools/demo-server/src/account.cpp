// The cashier account, its sign-in and the tokens it is given.
#include "account.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "body_reader.h"

namespace pelmora::demo {
namespace {

// Signs the cashier in against the account held in App and checks the tokens that later requests
// carry. Sign-in draws random bytes, gives the client their hex text and stores that text's
// SHA-256 in sessions; a later check hashes the presented text the same way and looks for the row.
// Both sides must keep using hashToken, or tokens already issued stop matching.
std::string hex(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers. Its
// running time does not depend on where the bytes differ.
bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// 32 random bytes become 64 hex characters. A failed draw gives nothing, so the uninitialised
// buffer is not used as a token.
std::optional<std::string> newToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return std::nullopt;
  return hex(bytes, sizeof bytes);
}

Json userJson(const Account& account) {
  return {{"id", 1}, {"name", account.name}, {"email", account.email}, {"role", account.role}};
}

bool knownToken(App& app, const std::string& token) {
  if (token.empty())
    return false;
  Tx tx(app.db);
  return app.db.row("SELECT 1 FROM sessions WHERE token_hash = ?", {hashToken(token)}).has_value();
}

}  // namespace

std::string hashToken(const std::string& token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return hex(digest, sizeof digest);
}

ApiReply handleLogin(App& app, const ApiRequest& request) {
  BodyReader in(request.body);
  const std::string email = in.text("email", true);
  const std::string password = in.text("password", true);
  if (!in.ok())
    return failure(422, in.error());
  if (trim(email).empty() || password.empty()) {
    return failure(422, "Email and password are required.");
  }
  const bool emailMatches = lower(trim(email)) == lower(app.account.email);
  if (!emailMatches || !sameSecret(password, app.account.password)) {
    return failure(401, "Invalid email or password.");
  }
  const auto token = newToken();
  if (!token)
    return failure(500, "Could not create a session token.");
  Tx tx(app.db);
  app.db.run("INSERT INTO sessions (token_hash, email) VALUES (?, ?)",
             {hashToken(*token), app.account.email});
  // Committed before the reply is built, so the client gets a token only once its row is stored.
  tx.commit();
  return {200, {{"success", true}, {"token", *token}, {"user", userJson(app.account)}}};
}

bool isAuthorised(App& app, const std::string& authorizationHeader,
                  const std::string& apiKeyHeader) {
  // Kept in lower case because the header's start is lowered before comparing: "BEARER abc" yields
  // "abc". If that token is unknown, the API key is still tried.
  const std::string prefix = "bearer ";
  if (authorizationHeader.size() > prefix.size() &&
      lower(authorizationHeader.substr(0, prefix.size())) == prefix &&
      knownToken(app, trim(authorizationHeader.substr(prefix.size())))) {
    return true;
  }
  return knownToken(app, trim(apiKeyHeader));
}

}  // namespace pelmora::demo
