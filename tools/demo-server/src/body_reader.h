// Reads typed fields from a JSON request body and keeps the first problem as a message the
// cashier's screen can show.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pelmora::demo {

using Json = nlohmann::json;

class BodyReader {
 public:
  explicit BodyReader(const Json& body);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool has(const char* key) const;  // present, null included
  const Json& body() const { return body_; }

  // Required text; `allowEmpty` false also refuses text of blanks only.
  std::string text(const char* key, bool allowEmpty = false);
  // Absent or null gives nothing.
  std::optional<std::string> optionalText(const char* key);
  int64_t integer(const char* key, int64_t min, int64_t max);
  std::optional<int64_t> optionalInteger(const char* key, int64_t min, int64_t max);
  double number(const char* key, double min, double max);
  std::optional<double> optionalNumber(const char* key, double min, double max);
  // Required, non-empty list.
  const Json* list(const char* key);

  void fail(const std::string& message);

 private:
  const Json& body_;
  std::string error_;
};

// A whole number held as a JSON integer or an integral floating value.
std::optional<int64_t> asWholeNumber(const Json& value);
std::string trim(const std::string& text);

}  // namespace pelmora::demo
