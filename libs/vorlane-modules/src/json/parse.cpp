/*
 * Parses JSON bytes with nesting capped at kMaxDepth and repeated keys refused. Whatever the
 * parser objects to, the caller gets the same code and message, so the parser's own error is
 * dropped.
 */
#include "vorlane_modules/json/parse.hpp"

#include "vorlane_model/json/document.hpp"

namespace vorlane_modules::json {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

Result<vorlane_model::json::Value> Unique::read(std::string_view bytes) {
  vorlane_model::json::ParseOptions options;
  options.max_depth = kMaxDepth;
  options.refuse_any_repeated_key = true;
  auto value = vorlane_model::json::parse_value(bytes, options);
  if (!value) return vorlane_model::error::fail(kJsonInvalidCode, kSyntaxMessage);
  return std::move(*value);
}

AppError contract_error() {
  return AppError(kJsonInvalidCode, kContractMessage);
}

}  // namespace vorlane_modules::json
