/*
 * Maps AppError to and from JSON through one field table, so both directions share the same keys.
 * Only "job_id" is marked optional and only "details" defaulted; a change to the table affects
 * reader and writer together.
 */
#include "vorlane_model/error/app_error_json.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using error::AppError;

constexpr auto kAppError = record_fields(
    "AppError", field("code", &AppError::code), field("message", &AppError::message),
    field("retryable", &AppError::retryable), field("job_id", &AppError::job_id).optional(),
    field("details", &AppError::details).defaulted());

}  // namespace

void Codec<AppError>::write(JsonWriter& out, const AppError& error) {
  kAppError.write(out, error);
}
JsonResult<AppError> Codec<AppError>::read(const Node& node) {
  return kAppError.read(node);
}

}  // namespace vorlane_model::json
