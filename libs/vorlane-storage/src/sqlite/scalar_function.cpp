/*
 * Registers C++ callables as SQL scalar functions. create_scalar_function moves the callable into
 * a heap box that SQLite owns and later frees through destroy. For each SQL call, invoke finds the
 * box in the user data and runs it with a FunctionCall, which reads the arguments and sets the
 * result. Arguments and context belong to that one call.
 */
#include "vorlane_storage/sqlite/scalar_function.hpp"

#include <sqlite3.h>

#include <climits>
#include <memory>
#include <string>

namespace vorlane_storage::sqlite {

bool FunctionCall::is_null(int index) const {
  return sqlite3_value_type(argv_[index]) == SQLITE_NULL;
}

std::int64_t FunctionCall::int64(int index) const {
  return sqlite3_value_int64(argv_[index]);
}

double FunctionCall::real(int index) const {
  return sqlite3_value_double(argv_[index]);
}

// NULL gives an empty view, so is_null is needed to tell it from an empty string. The view points
// into SQLite's value and must not outlive the call.
std::string_view FunctionCall::text(int index) const {
  // The text is fetched before its length, because fetching may convert the value and change its
  // byte count.
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv_[index]));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_value_bytes(argv_[index]))};
}

void FunctionCall::result_null() {
  sqlite3_result_null(context_);
}

void FunctionCall::result(std::int64_t value) {
  sqlite3_result_int64(context_, value);
}

void FunctionCall::result(double value) {
  sqlite3_result_double(context_, value);
}

void FunctionCall::result(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away at once.
  sqlite3_result_text64(context_, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void FunctionCall::result_error(std::string_view message) {
  // The length parameter is an int, so a longer message is cut at INT_MAX instead of overflowing.
  sqlite3_result_error(context_, message.data(),
                       message.size() > INT_MAX ? INT_MAX : static_cast<int>(message.size()));
}

namespace {

using Body = std::function<void(FunctionCall&)>;

void invoke(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* body = static_cast<Body*>(sqlite3_user_data(context));
  FunctionCall call(context, argc, argv);
  (*body)(call);
}

void destroy(void* body) {
  delete static_cast<Body*>(body);
}

}  // namespace

DbResult<void> create_scalar_function(Connection& connection, std::string_view name, int arity,
                                      std::function<void(FunctionCall&)> body,
                                      FunctionOptions options) {
  int flags = SQLITE_UTF8;
  if (options.deterministic) flags |= SQLITE_DETERMINISTIC;
  // A direct-only function is refused inside views, triggers and other schema expressions.
  if (options.direct_only) flags |= SQLITE_DIRECTONLY;
  auto boxed = std::make_unique<Body>(std::move(body));
  std::string function_name(name);
  // SQLite takes ownership of the box even when registration fails: it calls
  // the destructor then too.
  int rc = sqlite3_create_function_v2(connection.handle(), function_name.c_str(), arity, flags,
                                      boxed.release(), &invoke, nullptr, nullptr, &destroy);
  if (rc != SQLITE_OK) return std::unexpected(last_error(connection.handle(), rc));
  return {};
}

}  // namespace vorlane_storage::sqlite
