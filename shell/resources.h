// Objects the page holds by number between calls (an open line reader), released by that number
// through plugin:resources|close or when their owner is done with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace pelmora::shell {

class Resource {
 public:
  Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  Resource(Resource&&) = delete;
  Resource& operator=(Resource&&) = delete;
  virtual ~Resource() = default;
};

// Shared by the plugins; any thread may use it. Header-only: it is part of the plugin contract.
class ResourceTable {
 public:
  using Id = std::uint32_t;

  Id add(std::shared_ptr<Resource> resource) {
    const std::lock_guard lock(mutex_);
    // Ids only grow (past the top they wrap, skipping 0 and held ids), so a stale id does not
    // reach a newer resource.
    while (next_ == 0 || entries_.contains(next_)) {
      ++next_;
    }
    const Id id = next_++;
    entries_.emplace(id, std::move(resource));
    return id;
  }

  // The resource under `id` when it is of type T, else null.
  template <typename T>
  std::shared_ptr<T> find(Id id) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // False when nothing was held under `id`.
  bool close(Id id) {
    const std::lock_guard lock(mutex_);
    return entries_.erase(id) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<Id, std::shared_ptr<Resource>> entries_;
  Id next_ = 1;
};

}  // namespace pelmora::shell
