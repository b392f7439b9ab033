/*
 * Reads an ImportRequest from JSON through a compile-time field table that pairs each key with the
 * struct member it fills. The target dictionary is the one field marked optional.
 */
#include "vorlane_model/jobs/import_request.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using jobs::ImportRequest;

constexpr auto kImportRequest =
    record_fields("ImportRequest", field("api_version", &ImportRequest::api_version),
                  field("source_selection_id", &ImportRequest::source_selection_id),
                  field("target_dictionary_id", &ImportRequest::target_dictionary_id).optional(),
                  field("encoding", &ImportRequest::encoding));

}  // namespace

JsonResult<ImportRequest> Codec<ImportRequest>::read(const Node& node) {
  return kImportRequest.read(node);
}

}  // namespace vorlane_model::json
