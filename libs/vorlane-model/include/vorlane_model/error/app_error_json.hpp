#pragma once

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::json {

// {"code","message","retryable","job_id","details"}, all five always written;
// read from an object or an array of four or five elements.
template <>
struct Codec<error::AppError> {
  static void write(JsonWriter& out, const error::AppError& error);
  static JsonResult<error::AppError> read(const Node& node);
};

}  // namespace vorlane_model::json
