#include "vorlane_module_contracts/worker/outbox_ref.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::wire::OutboxRefV1;

void Codec<OutboxRefV1>::write(JsonWriter& out, const OutboxRefV1& ref) {
  ObjectWriter(out)
      .field("path", ref.path)
      .field("bytes", ref.bytes)
      .field("sha256", ref.sha256)
      .field("ordinal", ref.ordinal)
      .field("type", ref.type);
}

JsonResult<OutboxRefV1> Codec<OutboxRefV1>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"path", "bytes", "sha256", "ordinal", "type"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "OutboxRefV1", kFields));
  OutboxRefV1 ref;
  VORLANE_TRY(fields.required("path", ref.path));
  VORLANE_TRY(fields.required("bytes", ref.bytes));
  VORLANE_TRY(fields.required("sha256", ref.sha256));
  VORLANE_TRY(fields.required("ordinal", ref.ordinal));
  VORLANE_TRY(fields.required("type", ref.type));
  return ref;
}

}  // namespace vorlane_model::json
