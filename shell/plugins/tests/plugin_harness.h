// Test helpers: call a plugin command the way the shell does and wait (bounded) for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "shell/plugin.h"

namespace pelmora::bridges::testing {

using shell::Answer;
using shell::Json;

class PendingAnswer {
 public:
  PendingAnswer() : state_(std::make_shared<State>()) {}

  [[nodiscard]] shell::Reply reply() const {
    return shell::Reply([state = state_](Answer answer) {
      const std::lock_guard lock(state->mutex);
      state->answer = std::move(answer);
      state->ready.notify_all();
    });
  }

  // The answer, or nullopt when none came within the bound.
  std::optional<Answer> wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, bound, [&] { return state_->answer.has_value(); });
    return state_->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Answer> answer;
  };
  std::shared_ptr<State> state_;
};

// Starts a command; the answer comes through the returned PendingAnswer.
inline PendingAnswer start(shell::Plugin& plugin, const std::string& command,
                           shell::Payload payload, shell::Scope scope = {}) {
  PendingAnswer pending;
  shell::Invocation call{"plugin:" + std::string(plugin.name()) + "|" + command, command,
                         std::move(payload), std::move(scope), pending.reply()};
  EXPECT_TRUE(plugin.handle(call)) << command;
  return pending;
}

inline Answer call(shell::Plugin& plugin, const std::string& command, Json args = Json::object(),
                   shell::Scope scope = {}) {
  auto answer =
      start(plugin, command, shell::Payload{std::move(args), {}}, std::move(scope)).wait();
  EXPECT_TRUE(answer.has_value()) << command << " gave no answer in time";
  return answer.value_or(Answer::ofError("<no answer>"));
}

// A value the test expects to succeed.
inline Json value(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::Value) << answer.error;
  return answer.value;
}

inline std::string error(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::Error) << answer.value.dump();
  return answer.error;
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("pelmora-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&&) = delete;
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pelmora::bridges::testing
