// Connection pool of the SQL bridge.
#include "shell/plugins/sql_pool.h"

#include <algorithm>

#include "shell/native_text.h"
#include "shell/plugins/sql_guard.h"
#include "shell/plugins/sql_statement.h"

namespace pelmora::bridges::sql {

Result<ConnectionPtr> openConnection(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so only one thread at a time may use
  // it. Leasing each connection to one user keeps that rule.
  const int rc =
      sqlite3_open_v2(shell::utf8FromPath(file).c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is tested, because SQLite usually hands out a handle even when opening fails.
  // That handle carries the error text; it is null only when no memory could be had for it.
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    if (db == nullptr) {
      return Failure{"error returned from database: (code: " + std::to_string(rc) + ") " +
                     sqlite3_errstr(rc)};
    }
    return Failure{databaseError(db.get())};
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);
  // WAL mode is stored in the database file, but synchronous and foreign_keys belong to the
  // connection, so each new one has to set them.
  const char* settings =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
  if (sqlite3_exec(db.get(), settings, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Failure{databaseError(db.get())};
  }
  guard(db.get(), GuardMode::Statement);
  return db;
}

// The thread may enter reap() before the constructor ends, so all members that reap() uses must be
// initialized before reaper_.
ConnectionPool::ConnectionPool(std::filesystem::path file, PoolLimits limits)
    : file_(std::move(file)), limits_(limits), reaper_([this] { reap(); }) {}

ConnectionPool::~ConnectionPool() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that the reaper cannot miss it between testing the flag and starting
    // to wait.
    stopping_ = true;
    idle_.clear();
  }
  reaperWake_.notify_all();
  reaper_.join();
}

std::size_t ConnectionPool::openCount() {
  const std::lock_guard lock(mutex_);
  return open_;
}

bool ConnectionPool::expired(const Entry& entry, Clock::time_point now) const {
  return now - entry.lastUsed >= limits_.idleTimeout || now - entry.opened >= limits_.maxLifetime;
}

// The caller holds mutex_. open_ falls by the number erased: five idle entries cut to three lower
// it by two.
void ConnectionPool::closeExpiredLocked(Clock::time_point now) {
  const auto before = idle_.size();
  std::erase_if(idle_, [&](const Entry& e) { return expired(e, now); });
  open_ -= before - idle_.size();
}

// Prefers the idle connection returned last, then opens a new one below the limit, and otherwise
// waits until the deadline.
Result<ConnectionPool::Lease> ConnectionPool::acquire(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    closeExpiredLocked(Clock::now());
    if (!idle_.empty()) {
      Entry entry = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(entry));
    }
    if (open_ < limits_.maxConnections) {
      // Counted before the lock is released, so callers arriving during a slow open cannot exceed
      // the limit. A failed open gives the slot back and wakes a waiter to try it.
      ++open_;
      lock.unlock();
      auto db = openConnection(file_);
      if (!db) {
        lock.lock();
        --open_;
        released_.notify_one();
        return Failure{db.error()};
      }
      const auto now = Clock::now();
      reaperWake_.notify_all();
      return Lease(this, Entry{std::move(*db), now, now});
    }
    if (released_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A connection may have come back or expired just as the wait ran out, so the call fails
      // only if there is still neither an idle entry nor a free slot.
      closeExpiredLocked(Clock::now());
      if (idle_.empty() && open_ >= limits_.maxConnections) {
        return Failure{"pool timed out while waiting for an open connection"};
      }
    }
  }
}

void ConnectionPool::giveBack(Entry entry) {
  // A statement that opened a transaction and never closed it must not hold the write lock
  // for the next user of this connection.
  if (sqlite3_get_autocommit(entry.db.get()) == 0) {
    sqlite3_exec(entry.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  const auto now = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    entry.lastUsed = now;
    if (stopping_ || now - entry.opened >= limits_.maxLifetime) {
      // The entry is not kept, so its connection closes with the parameter, after the lock is
      // released.
      --open_;
    } else {
      idle_.push_back(std::move(entry));
    }
  }
  released_.notify_one();
  // The reaper may be asleep with no deadline or a later one, and must work out its next wake-up
  // again.
  reaperWake_.notify_all();
}

void ConnectionPool::reap() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    closeExpiredLocked(Clock::now());
    auto next = Clock::time_point::max();
    for (const auto& e : idle_) {
      next = std::min({next, e.lastUsed + limits_.idleTimeout, e.opened + limits_.maxLifetime});
    }
    // With nothing idle there is no expiry to wait for, so the thread sleeps until it is notified.
    if (next == Clock::time_point::max()) {
      reaperWake_.wait(lock);
    } else {
      reaperWake_.wait_until(lock, next);
    }
  }
}

}  // namespace pelmora::bridges::sql
