// Qt's JSON value to ours, walked once; numbers keep the integer or fractional form their text had.
#include "shell/qt/json_arguments.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/call_arguments.h"

namespace pelmora::shell {
namespace {

// A list this long is converted apart, beside the others, on cores that are otherwise idle while
// the page waits: a rewrite's columns hold hundreds of thousands of values, and the main thread
// answers nothing else meanwhile.
constexpr qsizetype kLongListEntries = 4096;

// A long list met on the walk, left null in place until the walk is done. Its slot stays where it
// is: every list and every object is sized once, before its entries are filled.
struct LongList {
  QJsonArray entries;
  Json* out;
  std::size_t depth;
};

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

bool convertInto(const QJsonValue& value, Json& out, std::size_t depth,
                 std::vector<LongList>* longLists);

bool convertList(const QJsonArray& entries, Json& out, std::size_t depth,
                 std::vector<LongList>* longLists) {
  out = Json::array();
  auto& list = out.get_ref<Json::array_t&>();
  list.resize(static_cast<std::size_t>(entries.size()));
  auto slot = list.begin();
  for (const auto& entry : entries) {
    if (!convertInto(entry, *slot++, depth + 1, longLists)) {
      return false;
    }
  }
  return true;
}

// Fills `out`, null on entry, in place: a large call's hundreds of thousands of values are neither
// wrapped nor moved on the way, and each list is sized once. Long lists are set aside in
// `longLists`, when given, rather than converted.
bool convertInto(const QJsonValue& value, Json& out, std::size_t depth,
                 std::vector<LongList>* longLists) {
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
      QJsonArray entries = value.toArray();
      if (longLists != nullptr && entries.size() >= kLongListEntries) {
        longLists->push_back({std::move(entries), &out, depth});
        return true;
      }
      return convertList(entries, out, depth, longLists);
    }
    case QJsonValue::Object: {
      if (depth >= kMaxArgumentDepth) {
        return false;
      }
      out = Json::object();
      const QJsonObject fields = value.toObject();
      // Our objects keep their members in a list: sized once, so that no member moves.
      out.get_ref<Json::object_t&>().reserve(static_cast<std::size_t>(fields.size()));
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!convertInto(it.value(), out[it.key().toStdString()], depth + 1, longLists)) {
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

// Cores that convert long lists at once, the calling thread among them. Each thread's allocator
// keeps some of the memory freed after the call for its next use, so a few: more save little.
constexpr std::size_t kConvertingCores = 4;

// Converts the long lists on up to kConvertingCores cores.
// Reading one Qt value from several threads at once is safe: it is shared, never written.
bool convertLongLists(std::vector<LongList>& lists) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> converted{true};
  const auto work = [&lists, &next, &converted] {
    for (std::size_t i = next++; i < lists.size(); i = next++) {
      if (!convertList(lists[i].entries, *lists[i].out, lists[i].depth, nullptr)) {
        converted = false;
      }
    }
  };
  const std::size_t cores =
      std::min<std::size_t>(kConvertingCores, std::max(1U, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < std::min(cores, lists.size())) {
      helpers.emplace_back(work);
    }
  } catch (const std::system_error&) {
    // No thread to spare: the threads there are share the lists.
  }
  work();
  for (auto& helper : helpers) {
    helper.join();
  }
  return converted;
}

}  // namespace

Result<Json> argumentsFromChannel(const QJsonValue& value) {
  Json json;
  std::vector<LongList> longLists;
  if (!convertInto(value, json, 0, &longLists) || !convertLongLists(longLists)) {
    return Failure{"invalid arguments: nested deeper than " + std::to_string(kMaxArgumentDepth) +
                   " levels"};
  }
  return json;
}

}  // namespace pelmora::shell
