// Reading a command's JSON arguments with a clear text for every missing or mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::bridges {

using shell::Json;

bool hasNul(std::string_view text);

// The arguments object itself; anything else is refused.
Result<const Json*> argumentObject(const shell::Payload& payload);

// Text arguments holding a NUL character are refused.
Result<std::string> requiredString(const Json& args, const std::string& key);
Result<std::optional<std::string>> optionalString(const Json& args, const std::string& key);
Result<double> requiredNumber(const Json& args, const std::string& key);
Result<std::optional<double>> optionalNumber(const Json& args, const std::string& key);
Result<const Json*> requiredArray(const Json& args, const std::string& key);
// An unsigned whole number that fits in 32 bits (request ids, folder numbers).
Result<std::uint32_t> requiredId(const Json& args, const std::string& key);

}  // namespace pelmora::bridges
