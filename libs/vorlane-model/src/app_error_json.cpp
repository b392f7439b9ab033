#include "vorlane_model/error/app_error_json.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model::json {

void Codec<error::AppError>::write(JsonWriter& out, const error::AppError& error) {
  ObjectWriter(out)
      .field("code", error.code)
      .field("message", error.message)
      .field("retryable", error.retryable)
      .field("job_id", error.job_id)
      .field("details", error.details);
}

JsonResult<error::AppError> Codec<error::AppError>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"code", "message", "retryable", "job_id",
                                                 "details"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "AppError", kFields, 4));
  error::AppError error;
  VORLANE_TRY(fields.required("code", error.code));
  VORLANE_TRY(fields.required("message", error.message));
  VORLANE_TRY(fields.required("retryable", error.retryable));
  VORLANE_TRY(fields.optional("job_id", error.job_id));
  VORLANE_TRY(fields.defaulted("details", error.details));
  return error;
}

}  // namespace vorlane_model::json
