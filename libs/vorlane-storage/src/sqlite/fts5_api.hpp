#pragma once

#include <sqlite3.h>

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite::detail {

// The connection's full-text module API, handed out through a bound pointer
// of the type name SQLite documents for it; valid while the connection is.
[[nodiscard]] DbResult<fts5_api*> full_text_api(Connection& connection);

}  // namespace vorlane_storage::sqlite::detail
