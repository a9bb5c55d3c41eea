// Qt's JSON value to ours, walked once; numbers keep the integer or fractional form their text had.
#include "shell/qt/json_arguments.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <optional>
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

std::optional<Json> convert(const QJsonValue& value, std::size_t depth) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return Json(value.toBool());
    case QJsonValue::Double:
      return number(value);
    case QJsonValue::String:
      return Json(value.toString().toStdString());
    case QJsonValue::Array: {
      if (depth >= kMaxArgumentDepth) {
        return std::nullopt;
      }
      Json list = Json::array();
      for (const auto& entry : value.toArray()) {
        auto item = convert(entry, depth + 1);
        if (!item) {
          return std::nullopt;
        }
        list.push_back(std::move(*item));
      }
      return list;
    }
    case QJsonValue::Object: {
      if (depth >= kMaxArgumentDepth) {
        return std::nullopt;
      }
      Json object = Json::object();
      const QJsonObject fields = value.toObject();
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        auto item = convert(it.value(), depth + 1);
        if (!item) {
          return std::nullopt;
        }
        object.emplace(it.key().toStdString(), std::move(*item));
      }
      return object;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return Json(nullptr);
}

}  // namespace

Result<Json> argumentsFromChannel(const QJsonValue& value) {
  auto json = convert(value, 0);
  if (!json) {
    return Failure{"invalid arguments: nested deeper than " + std::to_string(kMaxArgumentDepth) +
                   " levels"};
  }
  return std::move(*json);
}

}  // namespace pelmora::shell
