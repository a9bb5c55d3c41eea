// What a statement of the page may do on a connection: work on that connection's own database
// file and nothing else. A batch additionally may not begin or end a transaction of its own.
#pragma once

#include <sqlite3.h>

#include <string>

namespace pelmora::bridges::sql {

enum class GuardMode { Statement, Batch };

// Installs the authorizer for the statements prepared from now on.
void guard(sqlite3* db, GuardMode mode);

// Why the authorizer last refused a statement on this thread (prepared statements run on the
// thread that prepares them, so the text belongs to the failure being reported).
const std::string& lastRefusal();

}  // namespace pelmora::bridges::sql
