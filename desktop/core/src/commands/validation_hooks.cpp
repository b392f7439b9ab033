/*
 * Registers two validation commands that do no validation: a malformed request gets its decoding
 * error, and a well-formed one gets validation_disabled. The JSON codecs of their two data types
 * are defined here too, each reading and writing through one field table.
 */
#include "vorlane_desktop/commands/validation_hooks.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::commands {

namespace {

using vorlane_model::json::field;
using vorlane_model::json::record_fields;

// Ties each JSON key to the member it fills, so renaming a key here changes what callers must send
// as well as what is written.
constexpr auto kValidationSource =
    record_fields("ValidationSource", field("main", &ValidationSource::main),
                  field("attachments", &ValidationSource::attachments));
constexpr auto kValidationReport =
    record_fields("ValidationReport", field("report", &ValidationReport::report),
                  field("exit_code", &ValidationReport::exit_code));

// Data decides only what counts as a well-formed request; the decoded value is dropped. The
// context has no name because the refusal depends on no state.
template <class Data>
asio::awaitable<dispatch::CommandAnswer> refuse_after_decoding(dispatch::CommandContext&,
                                                               dispatch::CommandCall call) {
  auto request = open_request<Data>(call);
  if (!request) co_return request.error();
  co_return failure(
      vorlane_model::error::AppError("validation_disabled", "Проверочный API отключён"));
}

}  // namespace

void add_validation_commands(dispatch::BodyTable& table) {
  // Each instantiation accepts its own shape: this one the keys main and attachments, the next one
  // report and exit_code.
  table.add("validation_source", dispatch::TaskBody(refuse_after_decoding<ValidationSource>));
  table.add("validation_finish", dispatch::TaskBody(refuse_after_decoding<ValidationReport>));
}

}  // namespace vorlane_desktop::commands

namespace vorlane_model::json {

using vorlane_desktop::commands::ValidationReport;
using vorlane_desktop::commands::ValidationSource;

void Codec<ValidationSource>::write(JsonWriter& out, const ValidationSource& source) {
  vorlane_desktop::commands::kValidationSource.write(out, source);
}
JsonResult<ValidationSource> Codec<ValidationSource>::read(const Node& node) {
  return vorlane_desktop::commands::kValidationSource.read(node);
}
void Codec<ValidationReport>::write(JsonWriter& out, const ValidationReport& report) {
  vorlane_desktop::commands::kValidationReport.write(out, report);
}
JsonResult<ValidationReport> Codec<ValidationReport>::read(const Node& node) {
  return vorlane_desktop::commands::kValidationReport.read(node);
}

}  // namespace vorlane_model::json
