// Starts the real program headless with its own data folders, waits until its web view shows the
// embedded page (seen through the DevTools endpoint), then ends it with SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "loopback_port.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pelmora::test_support::freeLoopbackPort;

// The body of GET /json on the DevTools port, or empty while nothing answers.
std::string devToolsTargets(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Each recv gives up after two seconds, so a program that accepts the connection but does not
  // answer yet cannot hang the polling loop in the test.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Connection: close asks the server to end the connection after its reply, so recv returns 0
    // and the read loop ends without waiting for the timeout.
    const std::string request =
        "GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        response.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  ::close(fd);
  return response;
}

// Polls with WNOHANG because waitpid has no time limit of its own. A returned value is the raw
// wait status and means the child is already reaped; on nullopt the caller still has to kill and
// reap it.
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(ProgramSmokeTest, ShowsTheEmbeddedPageAndQuitsCleanlyOnSigterm) {
  const fs::path root = fs::temp_directory_path() / ("pelmora-smoke-" + std::to_string(::getpid()));
  // Leftovers of an earlier run with the same process id must go first, since an old log file
  // would satisfy the checks at the end.
  fs::remove_all(root);
  for (const char* sub : {"home", "data", "runtime"}) {
    fs::create_directories(root / sub);
  }
  fs::permissions(root / "runtime", fs::perms::owner_all);
  const int port = freeLoopbackPort();

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ::execl(PELMORA_PROGRAM, PELMORA_PROGRAM, "--ignored-argument", nullptr);
    ::_exit(127);
  }
  // Only the parent gets here: the child either becomes the program or leaves with 127. A failed
  // execl therefore shows up as exit code 127, after the full 60 seconds of polling.
  ASSERT_GT(pid, 0);

  bool shown = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!shown && Clock::now() < deadline) {
    shown = devToolsTargets(port).find(R"("url": "pelmora://localhost/index.html")") !=
            std::string::npos;
    if (!shown) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ::kill(pid, SIGTERM);
  const auto status = waitForExit(pid, std::chrono::seconds(30));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // The checks come after the child is reaped, because a failing ASSERT returns from the test at
  // once and would leave the program running.
  EXPECT_TRUE(shown) << "the DevTools endpoint never listed the embedded page";
  ASSERT_TRUE(status.has_value()) << "the program did not end after SIGTERM";
  // WIFEXITED is false for a process killed by SIGTERM itself, so the program has to catch the
  // signal and exit with 0.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  const fs::path appData = root / "data" / "com.quorvel.pelmora";
  EXPECT_TRUE(fs::exists(appData / "logs" / "pelmora.log"));
  EXPECT_TRUE(fs::exists(appData / "webview" / "storage"));
  fs::remove_all(root);
}

}  // namespace
