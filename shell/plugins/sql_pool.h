// A bounded pool of SQLite connections to one database file: connections are opened as needed
// up to a limit, awaited with a deadline, closed when idle too long or older than their lifetime.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/result.h"

namespace pelmora::bridges::sql {

using Clock = std::chrono::steady_clock;

struct PoolLimits {
  std::size_t maxConnections = 10;
  std::chrono::milliseconds acquireTimeout{30'000};
  std::chrono::milliseconds idleTimeout{600'000};
  std::chrono::milliseconds maxLifetime{1'800'000};
};

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens (creating when missing) the file with the settings every connection needs: WAL journal
// with full syncs, so an answered statement survives a crash; foreign keys; a 5 s lock wait.
Result<ConnectionPtr> openConnection(const std::filesystem::path& file);

class ConnectionPool {
  struct Entry {
    ConnectionPtr db;
    Clock::time_point opened;
    Clock::time_point lastUsed;
  };

 public:
  class Lease {
   public:
    Lease(ConnectionPool* pool, Entry entry) : pool_(pool), entry_(std::move(entry)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), entry_(std::move(other.entry_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_ != nullptr) {
        pool_->giveBack(std::move(entry_));
      }
    }
    [[nodiscard]] sqlite3* get() const { return entry_.db.get(); }

   private:
    ConnectionPool* pool_;
    Entry entry_;
  };

  ConnectionPool(std::filesystem::path file, PoolLimits limits);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ConnectionPool(ConnectionPool&&) = delete;
  ConnectionPool& operator=(ConnectionPool&&) = delete;
  // Every lease must have been given back before.
  ~ConnectionPool();

  // Waits until the deadline for a free connection, opening one when the limit allows.
  Result<Lease> acquire(Clock::time_point deadline);
  Result<Lease> acquire() { return acquire(Clock::now() + limits_.acquireTimeout); }

  [[nodiscard]] const PoolLimits& limits() const { return limits_; }
  [[nodiscard]] std::size_t openCount();

 private:
  void giveBack(Entry entry);
  [[nodiscard]] bool expired(const Entry& entry, Clock::time_point now) const;
  void closeExpiredLocked(Clock::time_point now);
  void reap();

  const std::filesystem::path file_;
  const PoolLimits limits_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable reaperWake_;
  std::vector<Entry> idle_;
  std::size_t open_ = 0;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace pelmora::bridges::sql
