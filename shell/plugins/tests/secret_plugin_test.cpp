// The token store against the platform's real store, one table of cases for each: on Linux a
// keyring in a private D-Bus session with gnome-keyring-daemon, its own HOME and
// XDG_RUNTIME_DIR and no display; on Windows the Credential Manager of the user running the test.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

#include "shell/plugins/bridges.h"
#include "tests/plugin_harness.h"

namespace pelmora::bridges::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a plugin that has been set up, which the cases drive by command name to check the answer
// a caller would get. expectTheStoreCases holds the sequence shared by both platforms, and each
// fixture prepares the store before running it: CredentialManager deletes the entry, while Keyring
// starts a bus and then the daemon that needs it. The identifier given here names the stored
// credential on Windows, so separate plugin instances reach the same token. The POSIX cases change
// environment variables of the whole test process, so their order matters.
std::unique_ptr<shell::Plugin> tokenStore() {
  auto plugin = makeSecretPlugin();
  shell::SetupContext context;
  context.identifier = "com.quorvel.pelmora";
  EXPECT_FALSE(plugin->setup(context).has_value());
  return plugin;
}

// The cases every back end passes; `scratch` is a folder of the test's that must never see the
// token in the clear.
void expectTheStoreCases(const fs::path& scratch) {
  // The steps build on each other and need a store with no token at the start, which the calling
  // fixture must provide.
  auto plugin = tokenStore();
  // An absent token is answered with a null value, not with an error.
  EXPECT_TRUE(value(call(*plugin, "get_token")).is_null());
  EXPECT_TRUE(value(call(*plugin, "set_token", {{"token", "tok-1"}})).is_null());
  EXPECT_EQ(value(call(*plugin, "get_token")), "tok-1");
  EXPECT_TRUE(value(call(*plugin, "set_token", {{"token", "tok-2 ₹"}})).is_null());
  // Reading through a second plugin shows that the token comes from the store and not from the
  // first instance's memory. The rupee sign checks that text outside ASCII comes back unchanged.
  EXPECT_EQ(value(call(*tokenStore(), "get_token")), "tok-2 ₹");
  EXPECT_TRUE(value(call(*plugin, "delete_token")).is_null());
  EXPECT_TRUE(value(call(*plugin, "get_token")).is_null());
  // Deleting a token that is already gone succeeds, so a caller need not check for one first.
  EXPECT_TRUE(value(call(*plugin, "delete_token")).is_null());

  EXPECT_EQ(error(call(*plugin, "set_token", Json::object())), "missing argument `token`");
  EXPECT_EQ(error(call(*plugin, "set_token", {{"token", 5}})),
            "invalid argument `token`: expected a string");
  // Nothing of ours holds the token in the clear.
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    EXPECT_FALSE(entry.path().filename() == "tok-1");
  }
}

#ifdef _WIN32

// Works on the real credentials of the current user, so the entry is removed on both sides of each
// case. The first removal clears what an interrupted run may have left; its result is ignored
// because usually there is nothing to delete.
class CredentialManager : public ::testing::Test {
 protected:
  void SetUp() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }
  void TearDown() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }

  // Must equal the identifier in tokenStore(), or the cleanup and the direct read would act on a
  // different credential.
  static constexpr const wchar_t* kTarget = L"com.quorvel.pelmora";
  TempDir dir;
};

TEST_F(CredentialManager, WritesReadsAndRemovesTheToken) {
  expectTheStoreCases(dir.path());
}

TEST_F(CredentialManager, KeepsAGenericCredentialOfThisUserNamedByTheIdentifier) {
  auto plugin = tokenStore();
  ASSERT_TRUE(value(call(*plugin, "set_token", {{"token", "tok-₹"}})).is_null());
  PCREDENTIALW credential = nullptr;
  // Reads past the plugin to check how the token is stored. Windows allocates the result, and the
  // one CredFree below releases the structure together with its blob.
  ASSERT_TRUE(CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // The blob is counted bytes with no promised terminator, so the string is built from its size.
  // Here that is 7 bytes of UTF-8: four for "tok-" and three for the rupee sign.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                        credential->CredentialBlobSize),
            "tok-₹");
  CredFree(credential);
}

TEST_F(CredentialManager, RefusesATokenOverTheWindowsLimitAndKeepsTheOldOne) {
  auto plugin = tokenStore();
  // Tests both sides of the limit: 2560 bytes are stored, and one more, 2561, is refused. The last
  // read shows that the refused write left the earlier token in place.
  const std::string largest(2560, 't');
  ASSERT_TRUE(value(call(*plugin, "set_token", {{"token", largest}})).is_null());
  EXPECT_EQ(value(call(*plugin, "get_token")), largest);
  EXPECT_EQ(error(call(*plugin, "set_token", {{"token", largest + "x"}})),
            "protected token store refused the token: it is longer than 2560 bytes");
  EXPECT_EQ(value(call(*plugin, "get_token")), largest);
}

#else

// Starts a program found through PATH, with its output discarded and its error stream inherited.
// The default of -1 leaves standard input as it is. argv is taken by value because the spawn call
// wants pointers to mutable text, and these must stay valid until it returns.
pid_t spawn(std::vector<std::string> argv, int stdinFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    // The duplicate on standard input does not carry the close-on-exec flag, so the child keeps
    // this one end of a pipe whose own descriptors are closed at exec.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  args.reserve(argv.size());
  for (auto& arg : argv)
    args.push_back(arg.data());
  // The argument array must end in a null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  // The check matters: the fixture's initial value is -1, and kill(-1, ...) would signal every
  // process this user may signal.
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Waiting reaps the child and makes sure it has ended before the caller goes on to remove its
    // folder.
    waitpid(pid, nullptr, 0);
  }
}

// Runs first: no bus has been reached in this process yet.
TEST(TokenStore, SaysSoWhenNoSecretServiceIsReachable) {
  TempDir dir;
  unsetenv("DISPLAY");
  // The path lies in a fresh temporary folder where nothing listens, so connecting fails whatever
  // bus the developer's session has.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  auto plugin = tokenStore();
  for (const char* command : {"get_token", "delete_token"}) {
    const std::string text = error(call(*plugin, command));
    EXPECT_TRUE(text.starts_with("protected token store unavailable: ")) << text;
  }
  const std::string text = error(call(*plugin, "set_token", {{"token", "s3cret-token"}}));
  EXPECT_TRUE(text.starts_with("protected token store unavailable: ")) << text;
  // The error text may reach logs or the page, so it must not repeat the token it failed to store.
  EXPECT_EQ(text.find("s3cret-token"), std::string::npos);
}

// Gives each case its own bus and keyring under a temporary folder. GoogleTest runs TearDown even
// after a failed assertion in SetUp, so a process id that is still -1 means there is nothing to
// stop.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path home = dir.path() / "home";
    const fs::path runtime = dir.path() / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    // A runtime directory is expected to be open to its owner alone, which is mode 0700.
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    unsetenv("DISPLAY");
    const fs::path socket = runtime / "bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    // Without --nofork the daemon could detach, and the process id kept here would no longer be
    // the one to stop.
    bus = spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()});
    // The bus is ready to be reached once its socket exists; the loop allows 200 steps of 10 ms,
    // about 2 seconds.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket));

    int password[2];
    // Close-on-exec keeps the write end out of the daemon. If the daemon held a copy, it would
    // never see the end of its own input.
    ASSERT_EQ(pipe2(password, O_CLOEXEC), 0);
    keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    password[0]);
    close(password[0]);
    // Sends the 13 characters without a terminator or newline. Closing the write end afterwards
    // marks the end of the password.
    ASSERT_EQ(write(password[1], "test-password", 13), 13);
    close(password[1]);
    // The service must own its name before the first call, or D-Bus starts a second, locked one.
    const std::string probe =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "
        "true";
    bool owned = false;
    for (int i = 0; i < 100 && !owned; ++i) {
      // The exit status of the pipeline is that of grep, so it is zero only once the bus answers
      // that the name has an owner.
      owned = std::system(probe.c_str()) == 0;
      if (!owned)
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(owned) << "the keyring did not start";
  }

  void TearDown() override {
    // The keyring is a client of the bus, so it is stopped first.
    stop(keyring);
    stop(bus);
  }

  TempDir dir;
  pid_t bus = -1;
  pid_t keyring = -1;
};

TEST_F(Keyring, WritesReadsAndRemovesTheToken) {
  expectTheStoreCases(dir.path());
}

#endif

}  // namespace
}  // namespace pelmora::bridges::testing
