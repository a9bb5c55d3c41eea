// Failures that tests inject into the server's replies.
#include "faults.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace pelmora::demo {

// Checks a JSON fault description, keeps the accepted faults in a list, and picks the first one
// that fits a request by method and path glob. One mutex guards the list, the generation counter
// and the stop flag, and delayed or hanging requests wait on a single condition variable. A
// request gets a copy of its fault with the generation at that moment, which it passes back when
// it hangs, so that a clear made in between still releases it.
bool globMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t starAt = std::string_view::npos;
  size_t resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; its place and the text position are kept for a retry.
      starAt = p++;
      resumeAt = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      // On a mismatch the latest star takes in one more character and matching restarts behind it.
      // With "a*bc" on "abbc", the star first covers nothing, "c" fails against the second "b",
      // then the star covers the first "b" and the rest fits.
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

namespace {

// The reply body of a status fault: `body` as JSON, or `raw_body` as it stands; `repeat` times.
bool readFaultBody(const nlohmann::json& body, Fault& fault, std::string& error) {
  fault.body = body.contains("body") ? body["body"].dump()
                                     : nlohmann::json{{"message", "Service unavailable"}}.dump();
  if (body.contains("raw_body")) {
    if (!body["raw_body"].is_string() || body.contains("body")) {
      error = "'raw_body' must be a text, given instead of 'body'.";
      return false;
    }
    fault.body = body["raw_body"];
    fault.rawBody = true;
  }
  if (body.contains("repeat")) {
    constexpr int64_t kMaxBytes = int64_t{1} << 32;
    // An empty body cannot be repeated: the reply code takes offsets modulo the body's length,
    // which must not be zero.
    if (fault.body.empty() || !body["repeat"].is_number_integer() ||
        body["repeat"].get<int64_t>() < 1 ||
        body["repeat"].get<int64_t>() * static_cast<int64_t>(fault.body.size()) > kMaxBytes) {
      error = "'repeat' must be a whole number of at least 1, for at most 4 GiB of a body.";
      return false;
    }
    fault.repeat = body["repeat"];
  }
  return true;
}

}  // namespace

std::optional<Fault> parseFault(const nlohmann::json& body, std::string& error) {
  if (!body.is_object()) {
    error = "The fault must be a JSON object.";
    return std::nullopt;
  }
  Fault fault;
  if (!body.contains("path") || !body["path"].is_string() ||
      body["path"].get<std::string>().empty()) {
    error = "'path' must be a non-empty glob such as /api/billing/orders*.";
    return std::nullopt;
  }
  fault.pathGlob = body["path"];
  if (body.contains("method") && !body["method"].is_null()) {
    if (!body["method"].is_string()) {
      error = "'method' must be text.";
      return std::nullopt;
    }
    fault.method = body["method"];
    // Method names are compared exactly later, so "post" is stored as "POST".
    std::transform(fault.method.begin(), fault.method.end(), fault.method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  if (body.contains("count")) {
    // Zero is refused because the registry reads a remaining count of 0 as spent.
    if (!body["count"].is_number_integer() ||
        (body["count"].get<int64_t>() < 1 && body["count"].get<int64_t>() != -1)) {
      error = "'count' must be a whole number of at least 1, or -1 for until cleared.";
      return std::nullopt;
    }
    fault.remaining = body["count"];
  }
  const std::string mode = body.value("mode", std::string("status"));
  if (mode == "status") {
    fault.mode = FaultMode::Status;
  } else if (mode == "close") {
    fault.mode = FaultMode::Close;
  } else if (mode == "hang") {
    fault.mode = FaultMode::Hang;
  } else if (mode == "delay") {
    fault.mode = FaultMode::Delay;
  } else if (mode == "drop_reply") {
    fault.mode = FaultMode::DropReply;
  } else {
    error = "'mode' must be status, close, hang, delay or drop_reply.";
    return std::nullopt;
  }
  if (body.contains("status")) {
    if (!body["status"].is_number_integer() || body["status"].get<int>() < 200 ||
        body["status"].get<int>() > 599) {
      error = "'status' must be an HTTP status from 200 to 599.";
      return std::nullopt;
    }
    fault.status = body["status"];
  }
  // Checked in every mode, so a bad 'repeat' is refused even for a fault that sends no body.
  if (!readFaultBody(body, fault, error)) {
    return std::nullopt;
  }
  // Only delay mode requires and reads 'delay_ms'; 0 is accepted.
  if (fault.mode == FaultMode::Delay) {
    if (!body.contains("delay_ms") || !body["delay_ms"].is_number_integer() ||
        body["delay_ms"].get<int64_t>() < 0 || body["delay_ms"].get<int64_t>() > 600000) {
      error = "'delay_ms' must be a whole number of milliseconds up to 600000.";
      return std::nullopt;
    }
    fault.delayMs = body["delay_ms"];
  }
  return fault;
}

int64_t FaultRegistry::add(Fault fault) {
  std::lock_guard lock(mutex_);
  // Replaces whatever id came in. Clearing does not reset the counter, so ids are not reused.
  fault.id = nextId_++;
  faults_.push_back(std::move(fault));
  return faults_.back().id;
}

std::optional<TakenFault> FaultRegistry::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto& fault : faults_) {
    // Spent faults stay in the list until it is cleared and are passed over here, letting a later
    // match take effect.
    if (fault.remaining == 0)
      continue;
    if (!fault.method.empty() && fault.method != method)
      continue;
    if (!globMatch(fault.pathGlob, path))
      continue;
    // A count of 2 goes to 1, then 0; -1 is left alone and so does not run out.
    if (fault.remaining > 0)
      --fault.remaining;
    return TakenFault{fault, generation_};
  }
  return std::nullopt;
}

void FaultRegistry::clear() {
  {
    std::lock_guard lock(mutex_);
    faults_.clear();
    // Changed under the mutex that waiters hold while testing it, so no wake-up is missed.
    ++generation_;
  }
  changed_.notify_all();
}

void FaultRegistry::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void FaultRegistry::waitForRelease(uint64_t generation) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping: a request that took generation 3 returns at once if a
  // clear has already made it 4.
  changed_.wait(lock, [&] { return stopping_ || generation_ != generation; });
}

void FaultRegistry::sleep(int64_t milliseconds) {
  std::unique_lock lock(mutex_);
  // A clear also wakes this wait, but the condition looks only at stopping, so a running delay
  // continues.
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stopping_; });
}

}  // namespace pelmora::demo
