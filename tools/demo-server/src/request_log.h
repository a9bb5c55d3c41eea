// The /api requests the server received, in order, for tests to check what the till sent.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>

namespace pelmora::demo {

class RequestLog {
 public:
  void append(nlohmann::json entry);
  nlohmann::json all();
  void clear();

 private:
  std::mutex mutex_;
  nlohmann::json entries_ = nlohmann::json::array();
};

}  // namespace pelmora::demo
