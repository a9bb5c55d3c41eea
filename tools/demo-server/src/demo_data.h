// The demo restaurant: a small Indian menu and a dozen tables.
#pragma once

#include "db.h"

namespace pelmora::demo {

// Inserts the demo categories, items, variants and tables into empty tables.
void insertDemoData(Db& db);

}  // namespace pelmora::demo
