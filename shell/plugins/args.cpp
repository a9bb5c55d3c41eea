// Argument readers shared by the bridges.
#include "shell/plugins/args.h"

#include <cmath>
#include <limits>

namespace pelmora::bridges {
namespace {

Failure invalid(const std::string& key, const char* expected) {
  return Failure{"invalid argument `" + key + "`: expected " + expected};
}

Failure missing(const std::string& key) {
  return Failure{"missing argument `" + key + "`"};
}

// A NUL would silently end the text wherever it becomes a C string (a URL, a query, a name).
Failure holdsNul(const std::string& key) {
  return Failure{"invalid argument `" + key + "`: the text holds a NUL character"};
}

// An absent key and an explicit null both come back as nullptr, so {"db": null} reads the same as
// {}. The pointer reaches into args and lasts only as long as args lives unchanged.
const Json* member(const Json& args, const std::string& key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

}  // namespace

bool hasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

Result<const Json*> argumentObject(const shell::Payload& payload) {
  // isJson() has to be asked first, because json() throws on a raw-bytes payload. The pointer
  // returned below borrows from the payload, which must outlive it.
  if (!payload.isJson() || !payload.json().is_object()) {
    return Failure{"invalid arguments: expected an object"};
  }
  return &payload.json();
}

Result<std::string> requiredString(const Json& args, const std::string& key) {
  const Json* value = member(args, key);
  if (value == nullptr) {
    return missing(key);
  }
  if (!value->is_string()) {
    return invalid(key, "a string");
  }
  // The type check above must come first, since get_ref throws on any other type. Reading by
  // reference lets the scan run without copying the text.
  if (hasNul(value->get_ref<const std::string&>())) {
    return holdsNul(key);
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> optionalString(const Json& args, const std::string& key) {
  const Json* value = member(args, key);
  if (value == nullptr) {
    // Absence is a success holding an empty optional; only a wrong type or a NUL becomes a
    // Failure.
    return std::optional<std::string>{};
  }
  if (!value->is_string()) {
    return invalid(key, "a string");
  }
  if (hasNul(value->get_ref<const std::string&>())) {
    return holdsNul(key);
  }
  return std::optional<std::string>{value->get<std::string>()};
}

Result<double> requiredNumber(const Json& args, const std::string& key) {
  const Json* value = member(args, key);
  if (value == nullptr) {
    return missing(key);
  }
  // Integers and fractions both pass; the text "5" does not.
  if (!value->is_number()) {
    return invalid(key, "a number");
  }
  return value->get<double>();
}

Result<std::optional<double>> optionalNumber(const Json& args, const std::string& key) {
  const Json* value = member(args, key);
  if (value == nullptr) {
    return std::optional<double>{};
  }
  if (!value->is_number()) {
    return invalid(key, "a number");
  }
  return std::optional<double>{value->get<double>()};
}

Result<const Json*> requiredArray(const Json& args, const std::string& key) {
  const Json* value = member(args, key);
  if (value == nullptr) {
    return missing(key);
  }
  if (!value->is_array()) {
    return invalid(key, "a list");
  }
  return value;
}

Result<std::uint32_t> requiredId(const Json& args, const std::string& key) {
  auto number = requiredNumber(args, key);
  if (!number) {
    return Failure{number.error()};
  }
  const double n = *number;
  // The range is checked before the cast, because converting a double outside it is undefined
  // behaviour. 4294967295 passes, while 4294967296, -1 and 2.5 are refused; a NaN slips past both
  // comparisons but fails the floor test, as it never equals itself.
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max() || std::floor(n) != n) {
    return invalid(key, "a whole number");
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace pelmora::bridges
