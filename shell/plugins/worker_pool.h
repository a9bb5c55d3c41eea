// Background threads that run queued tasks in order of arrival, so that slow work (statements,
// keyring calls) never holds the shell's main thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora::bridges {

class WorkerPool {
 public:
  // Threads are started as tasks need them, up to maxThreads.
  explicit WorkerPool(std::size_t maxThreads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  WorkerPool(WorkerPool&&) = delete;
  WorkerPool& operator=(WorkerPool&&) = delete;
  // Runs every task already queued, then ends the threads.
  ~WorkerPool();

  void post(std::function<void()> task);

 private:
  void run();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace pelmora::bridges
