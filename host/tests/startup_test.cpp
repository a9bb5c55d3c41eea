// Start-up failure path: a failing context build prints the fixed text and exits with 101.
#include "host/startup.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "shell/native_text.h"
#else
#include <pthread.h>
#endif

#include <array>
#include <iostream>
#include <stdexcept>
#include <string>

namespace pelmora::host {
namespace {

using Built = Result<shell::AppContext>;

std::string currentThreadName() {
#ifdef _WIN32
  using Read = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the test still starts where kernel32.dll lacks this function; the
  // name is then reported as empty.
  const auto read = reinterpret_cast<Read>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR name = nullptr;
  if (read == nullptr || FAILED(read(GetCurrentThread(), &name))) {
    return "";
  }
  std::string text = shell::narrow(name);
  // The system allocated the name, so it is released here, after narrow has made its own copy.
  LocalFree(name);
  return text;
#else
  // Linux thread names take at most 16 bytes with the final NUL, and pthread_getname_np fails on a
  // smaller buffer.
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
#endif
}

TEST(StartupDeathTest, FailingContextBuildExits101WithTheFixedText) {
  // The threadsafe style runs the test binary afresh for each death test instead of only forking,
  // which matters when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Standard error first, then the notice.
  const FailureNotice notice = [](std::string_view text) { std::cerr << "notice: " << text; };
  // The pattern is anchored at both ends, so printing the reason "bad version" as well would fail
  // the match.
  EXPECT_EXIT(buildContextOrExit([] { return Failure{"bad version"}; }, notice),
              ::testing::ExitedWithCode(101),
              "^the generated Corvane `Context` panicked during creation\n"
              "notice: the generated Corvane `Context` panicked during creation$");
  // An exception must end the same way as a returned Failure; with an empty notice only the first
  // line is expected.
  EXPECT_EXIT(buildContextOrExit([]() -> Built { throw std::runtime_error("boom"); }, {}),
              ::testing::ExitedWithCode(101),
              "^the generated Corvane `Context` panicked during creation\n$");
}

TEST(StartupTest, ContextIsBuiltOnItsOwnNamedThreadWithRoomForLargeFrames) {
  std::string threadName;
  const auto context = buildContextOrExit(
      [&threadName] {
        threadName = currentThreadName();
        volatile char deep[6 * 1024 * 1024];  // fits only in a stack of several MiB
        // Touching both ends of the 6,291,456 bytes makes a too small stack crash here, and
        // volatile keeps the compiler from dropping the writes.
        deep[0] = 1;
        deep[sizeof deep - 1] = deep[0];
        shell::AppContext built;
        built.identifier = "built";
        return Built(std::move(built));
      },
      {});
  EXPECT_EQ(context.identifier, "built");
#ifdef _WIN32
  EXPECT_EQ(threadName, "generated corvane context creation");
#else
  // Linux keeps the first 15 characters of "generated corvane context creation".
  EXPECT_EQ(threadName, "generated corva");
#endif
}

}  // namespace
}  // namespace pelmora::host
