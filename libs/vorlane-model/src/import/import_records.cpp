#include "vorlane_model/error/try.hpp"
#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/import_summary.hpp"

namespace vorlane_model::json {

void Codec<import::ImportDiagnostic>::write(JsonWriter& out,
                                            const import::ImportDiagnostic& value) {
  ObjectWriter(out)
      .field("code", value.code)
      .field("message", value.message)
      .field("source_name", value.source_name)
      .field("source_line", value.source_line);
}

JsonResult<import::ImportDiagnostic> Codec<import::ImportDiagnostic>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"code", "message", "source_name", "source_line"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ImportDiagnostic", kFields));
  import::ImportDiagnostic value;
  VORLANE_TRY(fields.required("code", value.code));
  VORLANE_TRY(fields.required("message", value.message));
  VORLANE_TRY(fields.optional("source_name", value.source_name));
  VORLANE_TRY(fields.optional("source_line", value.source_line));
  return value;
}

namespace {

constexpr std::string_view kEncodingVariants[] = {"auto", "manual"};

}  // namespace

void Codec<import::EncodingChoice>::write(JsonWriter& out, const import::EncodingChoice& value) {
  if (value.is_auto()) {
    out.string("auto");
    return;
  }
  ObjectWriter(out).field("manual", *value.manual_label);
}

JsonResult<import::EncodingChoice> Codec<import::EncodingChoice>::read(const Node& node) {
  const Value& value = node.value();
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (name == "auto") return import::EncodingChoice::automatic();
    if (name == "manual") {
      return std::unexpected(invalid_type(value, "newtype variant"));
    }
    return std::unexpected(unknown_variant(name, kEncodingVariants));
  }
  if (!is_one_key_object(node)) {
    return std::unexpected(invalid_type(value, "enum EncodingChoice"));
  }
  const auto& [name, content] = *value.get_ref<const Value::object_t&>().begin();
  if (name == "auto") {
    if (!is_unit_content(node, content)) {
      return std::unexpected(invalid_type(content, "unit variant"));
    }
    return import::EncodingChoice::automatic();
  }
  if (name == "manual") {
    VORLANE_ASSIGN_OR_RETURN(auto label, Codec<std::string>::read(node.child(content)));
    return import::EncodingChoice::manual(std::move(label));
  }
  return std::unexpected(unknown_variant(name, kEncodingVariants));
}

void Codec<import::ImportOptions>::write(JsonWriter& out, const import::ImportOptions& value) {
  ObjectWriter(out).field("encoding", value.encoding);
}

JsonResult<import::ImportOptions> Codec<import::ImportOptions>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"encoding"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ImportOptions", kFields));
  import::ImportOptions value;
  VORLANE_TRY(fields.required("encoding", value.encoding));
  return value;
}

JsonResult<import::ImportSummary> Codec<import::ImportSummary>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"entries", "resources", "warnings"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "ImportSummary", kFields));
  import::ImportSummary value;
  VORLANE_TRY(fields.required("entries", value.entries));
  VORLANE_TRY(fields.required("resources", value.resources));
  VORLANE_TRY(fields.required("warnings", value.warnings));
  return value;
}

}  // namespace vorlane_model::json
