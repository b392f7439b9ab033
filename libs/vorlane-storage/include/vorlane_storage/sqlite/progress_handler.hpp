#pragma once

#include <functional>

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite {

// Installs a progress handler for as long as the guard lives: every `steps`
// virtual-machine steps SQLite asks `interrupt`, and a true answer stops the
// running statement with SQLITE_INTERRUPT. Cancellation wires in as
// `[&token] { return token.is_cancelled(); }`. One handler per connection;
// the guard removes it again, so guards must not overlap on one connection.
class ProgressHandler {
 public:
  ProgressHandler(Connection& connection, int steps, std::function<bool()> interrupt);
  ProgressHandler(const ProgressHandler&) = delete;
  ProgressHandler& operator=(const ProgressHandler&) = delete;
  ~ProgressHandler();

 private:
  static int callback(void* self);
  Connection& connection_;
  std::function<bool()> interrupt_;
};

}  // namespace vorlane_storage::sqlite
