// Qt's JSON value to ours, walked once; numbers keep the integer or fractional form their text had.
#include "shell/qt/json_arguments.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <string>

#include "shell/call_arguments.h"

namespace pelmora::shell {
namespace {

// Qt says "Double" for every number; a whole-valued one within range is what our own reader
// would have read from the same text: an unsigned integer, or a signed one when negative.
Json number(const QJsonValue& value) {
  const double d = value.toDouble();
  constexpr double kIntegerRange = 9.2e18;
  if (std::trunc(d) != d || std::fabs(d) >= kIntegerRange) {
    return d;
  }
  const qint64 whole = value.toInteger();
  return whole < 0 ? Json(whole) : Json(static_cast<std::uint64_t>(whole));
}

// Fills `out`, null on entry, in place: a large call's hundreds of thousands of values are neither
// wrapped nor moved on the way, and each list is sized once.
bool convertInto(const QJsonValue& value, Json& out, std::size_t depth) {
  switch (value.type()) {
    case QJsonValue::Bool:
      out = value.toBool();
      return true;
    case QJsonValue::Double:
      out = number(value);
      return true;
    case QJsonValue::String:
      out = value.toString().toStdString();
      return true;
    case QJsonValue::Array: {
      if (depth >= kMaxArgumentDepth) {
        return false;
      }
      const QJsonArray entries = value.toArray();
      out = Json::array();
      auto& list = out.get_ref<Json::array_t&>();
      list.resize(static_cast<std::size_t>(entries.size()));
      auto slot = list.begin();
      for (const auto& entry : entries) {
        if (!convertInto(entry, *slot++, depth + 1)) {
          return false;
        }
      }
      return true;
    }
    case QJsonValue::Object: {
      if (depth >= kMaxArgumentDepth) {
        return false;
      }
      out = Json::object();
      const QJsonObject fields = value.toObject();
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!convertInto(it.value(), out[it.key().toStdString()], depth + 1)) {
          return false;
        }
      }
      return true;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return true;
}

}  // namespace

Result<Json> argumentsFromChannel(const QJsonValue& value) {
  Json json;
  if (!convertInto(value, json, 0)) {
    return Failure{"invalid arguments: nested deeper than " + std::to_string(kMaxArgumentDepth) +
                   " levels"};
  }
  return json;
}

}  // namespace pelmora::shell
