#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vorlane_storage/sqlite/connection.hpp"

struct sqlite3_context;
struct sqlite3_value;

namespace vorlane_storage::sqlite {

// The arguments and the result of one call of an application-defined
// function.
class FunctionCall {
 public:
  FunctionCall(sqlite3_context* context, int argc, sqlite3_value** argv)
      : context_(context), argc_(argc), argv_(argv) {}

  [[nodiscard]] int size() const { return argc_; }
  [[nodiscard]] bool is_null(int index) const;
  [[nodiscard]] std::int64_t int64(int index) const;
  [[nodiscard]] double real(int index) const;
  [[nodiscard]] std::string_view text(int index) const;

  void result_null();
  void result(std::int64_t value);
  void result(double value);
  void result(std::string_view text);  // copied
  void result_error(std::string_view message);

 private:
  sqlite3_context* context_;
  int argc_;
  sqlite3_value** argv_;
};

struct FunctionOptions {
  // Same arguments, same result: lets SQLite use it in indexes and fold calls.
  bool deterministic = true;
  // Callable only from top-level SQL, never from triggers, views or schema.
  bool direct_only = true;
};

// Registers `name` with `arity` arguments (-1: any number) on the connection;
// the function lives as long as the connection or until it is registered
// again. Exceptions must not leave `body`.
[[nodiscard]] DbResult<void> create_scalar_function(Connection& connection, std::string_view name,
                                                    int arity,
                                                    std::function<void(FunctionCall&)> body,
                                                    FunctionOptions options = {});

}  // namespace vorlane_storage::sqlite
