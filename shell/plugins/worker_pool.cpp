// The bridges' worker threads.
#include "shell/plugins/worker_pool.h"

namespace pelmora::bridges {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

// The lock is released before joining, because each worker must retake it to see stopping_ and
// finish.
WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // A woken thread counts as idle until it retakes the lock, so the queue length matters: one
    // idle thread with two queued tasks gives 1 < 2 and starts another.
    if (idle_ < tasks_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { run(); });
    }
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) {
      return;  // stopping, and nothing left to do
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Running unlocked lets other workers take tasks, and lets a task call post() itself without
    // deadlock.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace pelmora::bridges
