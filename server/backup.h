#pragma once
// nadilka-server --backup FILE: a consistent copy of a SQLite database, taken while servers go
// on writing to it.
#include <string>

#include "platform/report.h"

namespace nad::server {

// Copies the database at `databasePath` to `file` through SQLite's online backup: one read
// transaction sees one moment of the database, whatever is committed meanwhile. The copy is
// written beside `file` and renamed over it once whole and on disk, so `file` is either the old
// copy or the new one.
Status backupSqlite(const std::string &databasePath, const std::string &file);

} // namespace nad::server
