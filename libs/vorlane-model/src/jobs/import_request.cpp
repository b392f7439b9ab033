#include "vorlane_model/jobs/import_request.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model::json {

JsonResult<jobs::ImportRequest> Codec<jobs::ImportRequest>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"api_version", "source_selection_id",
                                                 "target_dictionary_id", "encoding"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ImportRequest", kFields));
  jobs::ImportRequest value;
  VORLANE_TRY(fields.required("api_version", value.api_version));
  VORLANE_TRY(fields.required("source_selection_id", value.source_selection_id));
  VORLANE_TRY(fields.optional("target_dictionary_id", value.target_dictionary_id));
  VORLANE_TRY(fields.required("encoding", value.encoding));
  return value;
}

}  // namespace vorlane_model::json
