// The SQL bridge's authorizer.
#include "shell/plugins/sql_guard.h"

namespace pelmora::bridges::sql {
namespace {

thread_local std::string refusal;

int refuse(const char* why) {
  refusal = why;
  return SQLITE_DENY;
}

// ATTACH (and with it VACUUM INTO, which attaches its target) would open any file the process
// can reach, another program's database included. Plain VACUUM attaches an unnamed temporary
// database, which is no file of anyone's, so it stays allowed.
int fileAccess(int action, const char* detail) {
  if (action == SQLITE_ATTACH && (detail == nullptr || *detail != '\0')) {
    return refuse(
        "the SQL bridge works only on its own database; ATTACH and VACUUM INTO are refused");
  }
  if (action == SQLITE_DETACH) {
    return refuse("the SQL bridge works only on its own database; DETACH is refused");
  }
  return SQLITE_OK;
}

int statementAuthorizer(void* /*unused*/, int action, const char* detail1, const char* /*detail2*/,
                        const char* /*database*/, const char* /*trigger*/) {
  return fileAccess(action, detail1);
}

// BEGIN, COMMIT or ROLLBACK inside a batch would break its all-or-nothing rule.
int batchAuthorizer(void* /*unused*/, int action, const char* detail1, const char* /*detail2*/,
                    const char* /*database*/, const char* /*trigger*/) {
  if (action == SQLITE_TRANSACTION) {
    return refuse("a batch cannot begin or end a transaction of its own");
  }
  return fileAccess(action, detail1);
}

}  // namespace

void guard(sqlite3* db, GuardMode mode) {
  sqlite3_set_authorizer(db, mode == GuardMode::Batch ? &batchAuthorizer : &statementAuthorizer,
                         nullptr);
}

const std::string& lastRefusal() {
  return refusal;
}

}  // namespace pelmora::bridges::sql
