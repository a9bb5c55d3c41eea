// Routing and the permission check: who answers which name, and with which refusal text.
#include "shell/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora::shell {
namespace {

// Sends calls through a real CommandRouter with fake plugins and a hand-written permission table,
// then compares the answers and what the fakes recorded. The fakes share one Recorded log, so the
// order of setups and exits across plugins shows in it. A call passes the permission check, then
// reaches a plugin or the own-command handler, and its answer returns through the Reply. A call
// that is refused, not found or throwing leaves no entry in the log's calls.
struct Recorded {
  std::vector<std::string> setups;
  std::vector<Invocation> calls;
  std::vector<std::string> exits;
};

// Chooses its behaviour by command name: "throws" and "unknown" leave before anything is logged,
// and any other command is recorded and answered. The log is held by reference and must outlive
// the plugin; RouterTest ensures this by declaring log_ before router_, since members are
// destroyed in reverse order.
class FakePlugin final : public Plugin {
 public:
  FakePlugin(std::string name, Recorded& log, std::optional<std::string> setupError = {})
      : name_(std::move(name)), log_(log), setupError_(std::move(setupError)) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  std::optional<std::string> setup(const SetupContext& context) override {
    log_.setups.push_back(name_ + ":" + context.config.dump());
    return setupError_;
  }
  bool handle(Invocation& invocation) override {
    if (invocation.command == "throws") {
      throw std::runtime_error("boom");
    }
    if (invocation.command == "unknown") {
      return false;
    }
    // The invocation is copied into the log so that a test can look at its command and scope after
    // the dispatch has ended.
    log_.calls.push_back(invocation);
    invocation.reply.resolve("handled " + invocation.key);
    return true;
  }
  void exit() override { log_.exits.push_back(name_); }

 private:
  std::string name_;
  Recorded& log_;
  std::optional<std::string> setupError_;
};

// "plugin:gone|thing" is granted although no plugin named gone is registered, and
// "plugin:fs|unknown" although the fake declines it. Both therefore pass the permission check, and
// the tests can tell "not found" from "not allowed".
PermissionTable testTable() {
  PermissionTable table;
  const Scope urls{{Json{{"url", "http://*/*"}}}, {}};
  for (const char* key :
       {"plugin:fs|exists", "plugin:fs|throws", "plugin:fs|unknown", "plugin:gone|thing"}) {
    table.allowed[key].push_back(Grant{{"main"}, {}});
  }
  // The window is given as a pattern here, so "main" has to match "ma*". This grant carries a
  // scope of its own, while the fs grants have none and get theirs from pluginScopes.
  table.allowed["plugin:http|fetch"].push_back(Grant{{"ma*"}, urls});
  // Allowed and denied for the same window, to show that the denial wins.
  table.allowed["plugin:fs|remove"].push_back(Grant{{"main"}, {}});
  table.denied["plugin:fs|remove"].push_back(Grant{{"main"}, {}});
  table.pluginScopes["fs"] = Scope{{Json{{"path", "$APPDATA/thumbnails/**"}}}, {}};
  return table;
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<FakePlugin>("http", log_));
    plugins.push_back(std::make_unique<FakePlugin>("fs", log_));
    router_ = std::make_unique<CommandRouter>(
        std::move(plugins),
        [this](const std::string& name, const Payload&, Reply& reply) {
          // Recorded before the name is checked, so the list also holds names this handler
          // declines. Returning false is what leads to the "not found" answer.
          ownCalls_.push_back(name);
          if (name != "print_thermal") {
            return false;
          }
          reply.resolve(nullptr);
          return true;
        },
        testTable());
  }

  // The one answer the call received.
  Answer call(const std::string& name, const CallOrigin& origin = {"main", true}) {
    // Answers are collected in a list, not a single variable, so that a second answer or none at
    // all fails the count. The callback refers to this local list, so the call has to be answered
    // before dispatch returns.
    std::vector<Answer> answers;
    router_->dispatch(name, Payload{}, origin,
                      Reply([&answers](Answer answer) { answers.push_back(std::move(answer)); }));
    EXPECT_EQ(answers.size(), 1U) << name;
    return answers.empty() ? Answer{} : answers.front();
  }

  Recorded log_;
  std::vector<std::string> ownCalls_;
  std::unique_ptr<CommandRouter> router_;
};

TEST_F(RouterTest, GrantedCommandReachesItsPluginWithMergedScopes) {
  const Answer answer = call("plugin:fs|exists");
  EXPECT_EQ(answer.kind, Answer::Kind::Value);
  ASSERT_EQ(log_.calls.size(), 1U);
  EXPECT_EQ(log_.calls[0].command, "exists");
  EXPECT_EQ(log_.calls[0].scope.allow,
            (std::vector<Json>{Json{{"path", "$APPDATA/thumbnails/**"}}}));

  // The second call made in this test, hence index 1 in the log. Its scope comes from the grant,
  // where the one above came from the plugin's own entry.
  call("plugin:http|fetch");
  EXPECT_EQ(log_.calls[1].scope.allow, (std::vector<Json>{Json{{"url", "http://*/*"}}}));
}

TEST_F(RouterTest, RefusalTexts) {
  struct Case {
    std::string name;
    CallOrigin origin;
    std::string text;
  };
  // The first six fail the permission check: no grant, a denial, another window, an origin whose
  // flag is false (for a plugin command and for an own command), and a bare "plugin:" prefix. The
  // next two are granted but nobody handles them, and an exception's text becomes the error as it
  // stands. Own names must match exactly: a different case, a leading space or an extra letter is
  // not found.
  const std::vector<Case> cases = {
      {"plugin:fs|write_file", {"main", true}, "Command plugin:fs|write_file not allowed by ACL"},
      {"plugin:fs|remove", {"main", true}, "Command plugin:fs|remove not allowed by ACL"},
      {"plugin:fs|exists", {"other", true}, "Command plugin:fs|exists not allowed by ACL"},
      {"plugin:fs|exists", {"main", false}, "Command plugin:fs|exists not allowed by ACL"},
      {"print_thermal", {"main", false}, "Command print_thermal not allowed by ACL"},
      {"plugin:", {"main", true}, "Command plugin: not allowed by ACL"},
      {"plugin:fs|unknown", {"main", true}, "Command plugin:fs|unknown not found"},
      {"plugin:gone|thing", {"main", true}, "Command plugin:gone|thing not found"},
      {"plugin:fs|throws", {"main", true}, "boom"},
      {"print_thermals", {"main", true}, "Command print_thermals not found"},
      {"Print_thermal", {"main", true}, "Command Print_thermal not found"},
      {" print_thermal", {"main", true}, "Command  print_thermal not found"},
      {"", {"main", true}, "Command  not found"},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.name, c.origin);
    EXPECT_EQ(answer.kind, Answer::Kind::Error) << c.name;
    EXPECT_EQ(answer.error, c.text) << c.name;
  }
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(RouterTest, OwnCommandNeedsNoGrant) {
  const Answer answer = call("print_thermal");
  EXPECT_EQ(answer.kind, Answer::Kind::Value);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(ownCalls_, std::vector<std::string>{"print_thermal"});
}

TEST_F(RouterTest, SetupRunsInOrderWithEachEntryAndExitHooksRun) {
  // Only fs has an entry; http still gets its setup call, with an empty object as its
  // configuration.
  const Json config = {{"fs", {{"k", 1}}}};
  EXPECT_EQ(router_->setupPlugins(SetupContext{}, config), std::nullopt);
  EXPECT_EQ(log_.setups, (std::vector<std::string>{"http:{}", "fs:{\"k\":1}"}));
  router_->exitPlugins();
  EXPECT_EQ(log_.exits, (std::vector<std::string>{"http", "fs"}));
}

TEST(RouterSetupTest, FirstFailingSetupStopsTheBuild) {
  Recorded log;
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<FakePlugin>("a", log, "cannot open"));
  plugins.push_back(std::make_unique<FakePlugin>("b", log));
  CommandRouter router(std::move(plugins), nullptr, {});
  // The error names the plugin that failed, and the single logged setup shows that b was not
  // started after a. The null own-command handler does no harm because nothing is dispatched here.
  EXPECT_EQ(router.setupPlugins(SetupContext{}, Json::object()), "plugin a: cannot open");
  EXPECT_EQ(log.setups.size(), 1U);
}

}  // namespace
}  // namespace pelmora::shell
