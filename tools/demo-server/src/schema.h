// The demo server's SQLite schema and the way back to the demo data.
#pragma once

#include "db.h"

namespace pelmora::demo {

// Creates what is missing and fills an empty database with the demo data.
void prepareDatabase(Db& db);
// Drops every business row (sessions stay valid) and loads the demo data again, ids from 1.
// The caller holds the transaction.
void resetToDemoData(Db& db);

}  // namespace pelmora::demo
