// Hands work from any thread to the main thread's event loop, and stops doing so once the
// target is gone, so a late reply from a worker never touches a destroyed object.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>
#include <utility>

namespace pelmora::shell {

class MainThreadPost {
 public:
  explicit MainThreadPost(QObject* target) : target_(target) {}

  void post(std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    if (target_ != nullptr) {
      QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
    }
  }

  // Called on the main thread before the target is destroyed.
  void close() {
    const std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

}  // namespace pelmora::shell
