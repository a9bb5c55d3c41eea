// Failures that tests inject into the server's replies: a status, a dropped connection, a
// request that hangs, a delay, or a reply lost after its effect was committed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::demo {

enum class FaultMode { Status, Close, Hang, Delay, DropReply };

struct Fault {
  int64_t id = 0;
  std::string pathGlob;
  std::string method;      // empty: any method
  int64_t remaining = -1;  // -1: until cleared
  FaultMode mode = FaultMode::Status;
  int status = 503;
  std::string body;
  bool rawBody = false;  // body is a text sent as it stands, not JSON
  int64_t repeat = 1;    // the body sent this many times in a row (an oversized reply)
  int64_t delayMs = 0;
};

// `*` stands for any run of characters, "/" included; everything else matches itself.
bool globMatch(std::string_view pattern, std::string_view text);
std::optional<Fault> parseFault(const nlohmann::json& body, std::string& error);

struct TakenFault {
  Fault fault;
  uint64_t generation = 0;
};

class FaultRegistry {
 public:
  int64_t add(Fault fault);
  // The first fault that matches and still has requests to spend, one of them spent.
  std::optional<TakenFault> take(const std::string& method, const std::string& path);
  void clear();
  void shutdown();
  // Blocks until the faults are cleared after `generation` was taken, or the server stops.
  void waitForRelease(uint64_t generation);
  // Sleeps, cut short when the server stops.
  void sleep(int64_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Fault> faults_;
  int64_t nextId_ = 1;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace pelmora::demo
