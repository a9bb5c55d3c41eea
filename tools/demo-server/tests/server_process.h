// Starts the real pelmora-demo-server on a free loopback port for a test and ends it by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelmora::demo::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits at most 10 s for the start line; false with `error()` set otherwise.
  bool start(const std::vector<std::string>& extraArgs);
  // SIGTERM, then SIGKILL after `graceMs`; answers how long the process took to end.
  long stop(long graceMs = 5000);

  int port() const { return port_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string error_;
};

}  // namespace pelmora::demo::testing
