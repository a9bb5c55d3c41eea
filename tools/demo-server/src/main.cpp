// Entry of pelmora-demo-server: the billing server the till runs against in the demo and tests.
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>
#include <utility>

#include "faults.h"
#include "http_front.h"
#include "options.h"
#include "request_log.h"
#include "schema.h"

namespace {

using namespace pelmora::demo;

// Hanging requests each hold a worker, so keep plenty in reserve for the rest.
constexpr size_t kWorkerThreads = 64;

std::string makeTemporaryDb() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/pelmora-demo-XXXXXX.db";
  const int fd = mkstemps(pattern.data(), 3);
  if (fd < 0)
    return "";
  close(fd);
  return pattern;
}

void removeDbFiles(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::remove(path + suffix, ec);
  }
}

// Removes a temporary database with its side files on every way out of run(), once the database
// itself has been closed (declare it first).
class TemporaryDbRemoval {
 public:
  explicit TemporaryDbRemoval(std::string path) : path_(std::move(path)) {}
  TemporaryDbRemoval(const TemporaryDbRemoval&) = delete;
  TemporaryDbRemoval& operator=(const TemporaryDbRemoval&) = delete;
  TemporaryDbRemoval(TemporaryDbRemoval&&) = delete;
  TemporaryDbRemoval& operator=(TemporaryDbRemoval&&) = delete;
  ~TemporaryDbRemoval() {
    if (!path_.empty())
      removeDbFiles(path_);
  }

 private:
  std::string path_;  // empty: the database is a file the user named, which stays
};

int run(const Options& options) {
  const bool temporary = options.dbPath.empty();
  const std::string dbPath = temporary ? makeTemporaryDb() : options.dbPath;
  if (dbPath.empty()) {
    std::cerr << "pelmora-demo-server: cannot create a temporary database file\n";
    return 1;
  }
  const TemporaryDbRemoval removal(temporary ? dbPath : std::string());
  std::string error;
  auto db = Db::open(dbPath, error);
  if (!db) {
    std::cerr << "pelmora-demo-server: cannot open " << dbPath << ": " << error << "\n";
    return 1;
  }
  try {
    prepareDatabase(*db);
  } catch (const DbError& e) {
    std::cerr << "pelmora-demo-server: cannot prepare " << dbPath << ": " << e.what() << "\n";
    return 1;
  }

  App app{*db,
          {options.email, options.password, "Demo Cashier", "cashier"},
          {"Pelmora Demo Kitchen", "12 MG Road, Bengaluru 560001", "+91 80 4000 1234",
           "29ABCDE1234F1Z5"},
          options.plainApi ? Extensions::none() : Extensions{}};
  FaultRegistry faults;
  RequestLog log;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(1 << 20);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "pelmora-demo-server: cannot listen on " << options.host << ":" << options.port
              << "\n";
    return 1;
  }
  HttpFront front(app, faults, log, options.testControl, options.host + ":" + std::to_string(port));
  front.install(server);

  std::cout << "pelmora-demo-server listening on http://" << options.host << ":" << port
            << std::endl;
  std::cout << "Demo account: " << options.email << " / " << options.password << std::endl;
  if (options.testControl)
    std::cout << "Test control enabled under /__test/" << std::endl;
  if (options.plainApi)
    std::cout << "Plain API: no extensions" << std::endl;

  std::thread listener([&server] {
    server.listen_after_bind();
    // Wakes the signal wait below if the server ends on its own.
    kill(getpid(), SIGTERM);
  });

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  int received = 0;
  sigwait(&stopSignals, &received);

  faults.shutdown();
  server.stop();
  // A client that keeps a request half-sent must not hold the process past a couple of seconds;
  // the temporary database goes with it then too.
  std::thread([leftover = temporary ? dbPath : std::string()] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (!leftover.empty())
      removeDbFiles(leftover);
    std::_Exit(0);
  }).detach();
  listener.join();
  return 0;
}

int runFromCommandLine(int argc, char** argv) {
  std::string error;
  const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "pelmora-demo-server: " << error << "\n" << usage();
    return 2;
  }
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  // Every thread inherits this mask, so the stop signals reach only the wait in run().
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return run(*options);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return runFromCommandLine(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "pelmora-demo-server: " << e.what() << "\n";
    return 1;
  }
}
