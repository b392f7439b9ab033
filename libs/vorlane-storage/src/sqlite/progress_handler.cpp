/*
 * Lets a callable interrupt statements running on a connection for as long as the handler object
 * lives.
 */
#include "vorlane_storage/sqlite/progress_handler.hpp"

#include <sqlite3.h>

namespace vorlane_storage::sqlite {

ProgressHandler::ProgressHandler(Connection& connection, int steps, std::function<bool()> interrupt)
    : connection_(connection), interrupt_(std::move(interrupt)) {
  // SQLite keeps this address, so the object must stay in place until its destructor unregisters
  // it.
  sqlite3_progress_handler(connection_.handle(), steps, &ProgressHandler::callback, this);
}

ProgressHandler::~ProgressHandler() {
  if (connection_.handle() != nullptr)
    sqlite3_progress_handler(connection_.handle(), 0, nullptr, nullptr);
}

int ProgressHandler::callback(void* self) {
  auto* handler = static_cast<ProgressHandler*>(self);
  // Returning 1 aborts the running statement; an empty callable lets it go on.
  return handler->interrupt_ && handler->interrupt_() ? 1 : 0;
}

}  // namespace vorlane_storage::sqlite
