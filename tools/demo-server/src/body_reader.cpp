// Reads typed fields from a JSON request body.
#include "body_reader.h"

#include <cmath>

namespace pelmora::demo {
namespace {
// Reads typed fields from a JSON body and remembers the first problem. Once error_ is set, the
// field readers return a neutral value at once (empty text, 0, nothing or a null pointer), so a
// handler can read its fields in a row and check ok() once, before using any of them. The reader
// holds a reference to the body, which must outlive it.
std::string quoted(const char* key) {
  return std::string("'") + key + "'";
}
}  // namespace

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text that is empty or all blanks ends here, because substr would throw on npos.
  if (first == std::string::npos)
    return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<int64_t> asWholeNumber(const Json& value) {
  if (value.is_number_integer())
    return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 3.0 passes as 3, while 3.5 is refused. Below 9e15 a double still holds whole numbers
    // exactly, and the cast fits int64_t.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

BodyReader::BodyReader(const Json& body) : body_(body) {
  if (!body_.is_object())
    error_ = "The request body must be a JSON object.";
}

// Must come before body_[key]: on a const Json, operator[] with an absent key is undefined
// behaviour.
bool BodyReader::has(const char* key) const {
  return body_.is_object() && body_.contains(key);
}

// Later messages are dropped, so the cashier sees the first problem in reading order.
void BodyReader::fail(const std::string& message) {
  if (error_.empty())
    error_ = message;
}

std::string BodyReader::text(const char* key, bool allowEmpty) {
  if (!ok())
    return "";
  if (!has(key) || body_[key].is_null()) {
    fail("The field " + quoted(key) + " is required.");
    return "";
  }
  if (!body_[key].is_string()) {
    fail("The field " + quoted(key) + " must be text.");
    return "";
  }
  auto value = body_[key].get<std::string>();
  if (!allowEmpty && trim(value).empty())
    fail("The field " + quoted(key) + " must not be empty.");
  // Returned with its outer blanks; callers that want them gone call trim themselves.
  return value;
}

std::optional<std::string> BodyReader::optionalText(const char* key) {
  if (!ok() || !has(key) || body_[key].is_null())
    return std::nullopt;
  if (!body_[key].is_string()) {
    fail("The field " + quoted(key) + " must be text.");
    return std::nullopt;
  }
  return body_[key].get<std::string>();
}

int64_t BodyReader::integer(const char* key, int64_t min, int64_t max) {
  if (!ok())
    return 0;
  if (!has(key) || body_[key].is_null()) {
    fail("The field " + quoted(key) + " is required.");
    return 0;
  }
  // Absence was refused above, so nothing here means a wrong type or range, already recorded. The
  // 0 returned then is a filler, to be ignored when ok() is false.
  auto value = optionalInteger(key, min, max);
  return value.value_or(0);
}

std::optional<int64_t> BodyReader::optionalInteger(const char* key, int64_t min, int64_t max) {
  if (!ok() || !has(key) || body_[key].is_null())
    return std::nullopt;
  const auto value = asWholeNumber(body_[key]);
  if (!value || *value < min || *value > max) {
    fail("The field " + quoted(key) + " must be a whole number from " + std::to_string(min) +
         " to " + std::to_string(max) + ".");
    return std::nullopt;
  }
  return value;
}

double BodyReader::number(const char* key, double min, double max) {
  if (!ok())
    return 0;
  if (!has(key) || body_[key].is_null()) {
    fail("The field " + quoted(key) + " is required.");
    return 0;
  }
  return optionalNumber(key, min, max).value_or(0);
}

std::optional<double> BodyReader::optionalNumber(const char* key, double min, double max) {
  if (!ok() || !has(key) || body_[key].is_null())
    return std::nullopt;
  const Json& v = body_[key];
  // is_number is tested first because get<double> throws on text.
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    fail("The field " + quoted(key) + " must be a number.");
    return std::nullopt;
  }
  const double d = v.get<double>();
  if (d < min || d > max) {
    fail("The field " + quoted(key) + " is out of range.");
    return std::nullopt;
  }
  return d;
}

const Json* BodyReader::list(const char* key) {
  if (!ok())
    return nullptr;
  if (!has(key) || !body_[key].is_array() || body_[key].empty()) {
    fail("The field " + quoted(key) + " must be a non-empty list.");
    return nullptr;
  }
  // Points into the request body, so it is valid only while that body exists unchanged.
  return &body_[key];
}

}  // namespace pelmora::demo
