// The cashier account, its sign-in and the tokens it is given.
#pragma once

#include <optional>
#include <string>

#include "app.h"

namespace pelmora::demo {

ApiReply handleLogin(App& app, const ApiRequest& request);

// The token of a request: "Authorization: Bearer ..." or else "X-API-Key".
bool isAuthorised(App& app, const std::string& authorizationHeader,
                  const std::string& apiKeyHeader);

// Tokens are kept only as hashes, so a copy of the database signs no one in.
std::string hashToken(const std::string& token);

}  // namespace pelmora::demo
