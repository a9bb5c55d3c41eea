// The contract between the window shell and the bridges: a plugin names itself, sets up once
// when the shell is built, answers the page commands under "plugin:<name>|..." and cleans up
// at exit. Nothing here knows Qt, so the bridges build and test without a display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/resources.h"

namespace pelmora::shell {

class ServedBodies;

// Ordered, so that objects keep their members in the order they were added (a selected row's
// keys follow the statement's columns).
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A page command's arguments: a JSON value, or raw bytes with the headers sent beside them
// (the page's raw form, used by plugin:fs|write_file).
struct Payload {
  std::variant<Json, Bytes> body = Json::object();
  std::map<std::string, std::string> headers;

  [[nodiscard]] bool isJson() const { return std::holds_alternative<Json>(body); }
  [[nodiscard]] const Json& json() const { return std::get<Json>(body); }
  [[nodiscard]] const Bytes& bytes() const { return std::get<Bytes>(body); }
};

// What a command answers: a JSON value, raw bytes (the page receives an ArrayBuffer), or an
// error text (the page's promise rejects with that string).
struct Answer {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  Json value;
  Bytes bytes;
  std::string error;

  static Answer ofValue(Json v) { return {Kind::Value, std::move(v), {}, {}}; }
  static Answer ofBytes(Bytes b) { return {Kind::Bytes, nullptr, std::move(b), {}}; }
  static Answer ofError(std::string e) { return {Kind::Error, nullptr, {}, std::move(e)}; }
};

// The one answer to one page command. Copies share the same call; the first answer wins and
// later ones are ignored. It may be answered from any thread: the shell posts it to the main
// thread. A call whose every copy is dropped unanswered is rejected, so no promise hangs.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(Json value) const { send(Answer::ofValue(std::move(value))); }
  void resolveBytes(Bytes bytes) const { send(Answer::ofBytes(std::move(bytes))); }
  void reject(std::string error) const { send(Answer::ofError(std::move(error))); }
  void send(Answer answer) const { state_->deliver(std::move(answer)); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    State(State&&) = delete;
    State& operator=(State&&) = delete;
    ~State() { deliver(Answer::ofError("command was dropped without an answer")); }

    void deliver(Answer answer) {
      Sink target;
      {
        const std::lock_guard lock(mutex);
        if (!sink) {
          return;
        }
        target = std::exchange(sink, nullptr);
      }
      target(std::move(answer));
    }

    std::mutex mutex;
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// Allow and deny entries of the grants that matched a call, merged with the plugin-wide scope.
// Entries are the grant's own JSON objects (for example {"url": "https://*/*"} or
// {"path": "$APPDATA/thumbnails/**"}).
struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct Invocation {
  std::string key;      // the full name as called, "plugin:sql|execute"
  std::string command;  // the part after "|", "execute"
  Payload payload;
  Scope scope;
  Reply reply;
};

// Per-user folders and facts the bridges need at set-up.
struct SetupContext {
  std::string identifier;  // "com.quorvel.pelmora"
  // Per-user roaming and local application data folders, each named by the identifier.
  std::filesystem::path roamingDataDir;
  std::filesystem::path localDataDir;
  std::string origin;            // the page's own origin, sent as Origin by the HTTP bridge
  Json config = Json::object();  // the plugin's entry of the configuration
  // What the page holds by number between calls; shared by every plugin of the shell.
  std::shared_ptr<ResourceTable> resources;
  // Where the HTTP bridge offers bodies for the page to read from its own origin; null when the
  // shell serves none, and the bridge then hands every body over in pieces.
  std::shared_ptr<ServedBodies> servedBodies;
};

class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  Plugin(Plugin&&) = delete;
  Plugin& operator=(Plugin&&) = delete;
  virtual ~Plugin() = default;

  // The name in "plugin:<name>|<command>".
  [[nodiscard]] virtual std::string_view name() const = 0;

  // Runs once while the shell is built, on the main thread. Answers an error description when
  // the plugin cannot work; the shell then fails to build.
  virtual std::optional<std::string> setup(const SetupContext& /*context*/) { return std::nullopt; }

  // Called on the main thread for every granted command of this plugin. Answers false when the
  // command is unknown (the shell then rejects it with "Command <key> not found"); otherwise the
  // plugin answers through invocation.reply, now or later, from any thread.
  virtual bool handle(Invocation& invocation) = 0;

  // Runs once when the event loop ends, on the main thread.
  virtual void exit() {}
};

}  // namespace pelmora::shell
