// Starts the real pelmora-demo-server on a free loopback port for a test and ends it by pid.
#include "server_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace pelmora::demo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the server as a child process and learns its port from the line it prints. `start` makes a
// temporary directory for the database, forks, and reads the child's output through a pipe until
// the port appears; `stop` ends and reaps the child. The destructor stops the child before
// deleting the directory, because the database lives there.
long elapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

ServerProcess::~ServerProcess() {
  stop();
  if (!dir_.empty()) {
    // The overload taking an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool ServerProcess::start(const std::vector<std::string>& extraArgs) {
  char dirTemplate[] = "/tmp/pelmora-demo-test-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    error_ = "mkdtemp failed";
    return false;
  }
  dir_ = dirTemplate;
  std::vector<std::string> args = {
      PELMORA_DEMO_SERVER_BINARY, "--host", "127.0.0.1", "--port", "0", "--db",
      dir_ + "/billing.db"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());

  int out[2];
  if (pipe(out) != 0) {
    error_ = "pipe failed";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // `_exit` skips the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }
  // While the parent held this end open, a child that died early would never show up as end of
  // file below.
  close(out[1]);

  const std::string marker = "listening on http://127.0.0.1:";
  std::string seen;
  const auto started = Clock::now();
  while (elapsedMs(started) < 10000) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    seen.append(buffer, static_cast<size_t>(n));
    const auto at = seen.find(marker);
    const auto lineEnd = at == std::string::npos ? at : seen.find('\n', at);
    // Parsing waits for the newline, because a read can end in the middle of the port number.
    if (lineEnd != std::string::npos) {
      port_ = std::atoi(seen.c_str() + at + marker.size());
      break;
    }
  }
  // The server keeps writing to a pipe nobody reads only at start, so closing it is harmless.
  close(out[0]);
  if (port_ <= 0) {
    error_ = "no start line within 10 s; saw: " + seen;
    return false;
  }
  return true;
}

long ServerProcess::stop(long graceMs) {
  if (pid_ <= 0)
    return 0;
  const auto started = Clock::now();
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (elapsedMs(started) > graceMs) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Clearing the pid makes a later call return 0, so the destructor may follow an explicit stop.
  pid_ = -1;
  return elapsedMs(started);
}

}  // namespace pelmora::demo::testing
