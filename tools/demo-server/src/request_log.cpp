// The /api requests the server received, in order.
#include "request_log.h"

namespace pelmora::demo {

void RequestLog::append(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

nlohmann::json RequestLog::all() {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_ = nlohmann::json::array();
}

}  // namespace pelmora::demo
