// The shell's own plugins: what "app" reports about the program, and releasing resources.
#include "shell/core_plugins.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelmora::shell {
namespace {

// Calls each plugin's handle directly, with no router or permission check between. The helper
// builds an Invocation whose Reply writes into a local variable and reads that variable as soon as
// handle returns, so it suits only commands that answer before returning. A declined command and a
// call left unanswered come back as the errors "not handled" and "no answer", which lets the tests
// compare them like a plugin's own errors.
Answer callPlugin(Plugin& plugin, const std::string& command, Json args = Json::object()) {
  std::optional<Answer> answer;
  Invocation call{"plugin:" + std::string(plugin.name()) + "|" + command,
                  command,
                  Payload{std::move(args), {}},
                  {},
                  Reply([&](Answer a) { answer = std::move(a); })};
  if (!plugin.handle(call)) {
    return Answer::ofError("not handled");
  }
  return answer.value_or(Answer::ofError("no answer"));
}

TEST(AppPlugin, AnswersWhatTheProgramIs) {
  const AppInfo plain{"pelmora", "0.1.0", "com.quorvel.pelmora", std::nullopt};
  auto app = makeAppPlugin(plain);
  const std::pair<const char*, Json> cases[] = {
      {"name", "pelmora"},
      {"version", "0.1.0"},
      {"identifier", "com.quorvel.pelmora"},
      {"corvane_version", std::string(kShellVersion)},
      {"bundle_type", nullptr},
  };
  for (const auto& [command, expected] : cases) {
    SCOPED_TRACE(command);
    const Answer answer = callPlugin(*app, command);
    EXPECT_EQ(answer.kind, Answer::Kind::Value) << answer.error;
    EXPECT_EQ(answer.value, expected);
  }
  // This text comes from the helper: the plugin's handle returned false and gave no answer of its
  // own.
  EXPECT_EQ(callPlugin(*app, "register_listener").error, "not handled");

  AppInfo packaged = plain;
  packaged.bundleType = "deb";
  EXPECT_EQ(callPlugin(*makeAppPlugin(packaged), "bundle_type").value, "deb");
}

class Held final : public Resource {};

TEST(ResourcesPlugin, ClosesWhatIsHeldOnce) {
  auto table = std::make_shared<ResourceTable>();
  auto plugin = makeResourcesPlugin(table);
  const auto first = table->add(std::make_shared<Held>());
  const auto second = table->add(std::make_shared<Held>());
  EXPECT_NE(first, second);

  EXPECT_EQ(callPlugin(*plugin, "close", {{"rid", first}}).kind, Answer::Kind::Value);
  EXPECT_EQ(table->find<Held>(first), nullptr);
  EXPECT_NE(table->find<Held>(second), nullptr);
  EXPECT_EQ(callPlugin(*plugin, "close", {{"rid", first}}).error,
            "resource id " + std::to_string(first) + " is invalid");
  // A negative number, a text, a fraction and 4294967296, which is 2^32 and so one more than 32
  // unsigned bits hold. Each gets the same text as a missing `rid`, unlike a well-formed id that
  // is no longer held.
  for (const Json& bad : {Json(-1), Json("1"), Json(1.5), Json(4294967296U)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(callPlugin(*plugin, "close", {{"rid", bad}}).error,
              "invalid argument `rid`: expected a resource id");
  }
  EXPECT_EQ(callPlugin(*plugin, "close").error, "invalid argument `rid`: expected a resource id");
  // A closed id is not handed out again.
  EXPECT_NE(table->add(std::make_shared<Held>()), first);
}

}  // namespace
}  // namespace pelmora::shell
