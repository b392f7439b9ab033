/*
 * Maps the import records to and from JSON. The plain structs hand their work to compile-time
 * field tables, while EncodingChoice is handled by hand because it has two forms: the string
 * "auto" or an object such as {"manual":"label"}.
 */
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/import_summary.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using import::ImportDiagnostic;
using import::ImportOptions;
using import::ImportSummary;

constexpr auto kImportDiagnostic =
    record_fields("ImportDiagnostic", field("code", &ImportDiagnostic::code),
                  field("message", &ImportDiagnostic::message),
                  field("source_name", &ImportDiagnostic::source_name).optional(),
                  field("source_line", &ImportDiagnostic::source_line).optional());

constexpr auto kImportOptions =
    record_fields("ImportOptions", field("encoding", &ImportOptions::encoding));

constexpr auto kImportSummary = record_fields(
    "ImportSummary", field("entries", &ImportSummary::entries),
    field("resources", &ImportSummary::resources), field("warnings", &ImportSummary::warnings));

// An unknown_variant error lists the names in this order: expected `auto` or `manual`.
constexpr std::string_view kEncodingVariants[] = {"auto", "manual"};

}  // namespace

void Codec<ImportDiagnostic>::write(JsonWriter& out, const ImportDiagnostic& value) {
  kImportDiagnostic.write(out, value);
}
JsonResult<ImportDiagnostic> Codec<ImportDiagnostic>::read(const Node& node) {
  return kImportDiagnostic.read(node);
}

void Codec<import::EncodingChoice>::write(JsonWriter& out, const import::EncodingChoice& value) {
  // A choice that is not automatic must hold a label, since manual_label is dereferenced below
  // without a test.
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
    // The name is known but its label is missing, so this is a type error and not an unknown
    // variant.
    if (name == "manual") {
      return std::unexpected(invalid_type(value, "newtype variant"));
    }
    return std::unexpected(unknown_variant(name, kEncodingVariants));
  }
  // Numbers, arrays, null, {} and objects with two keys all stop here, as does a single key
  // recorded as repeated in the text. Past this point begin() can be dereferenced.
  if (!is_one_key_object(node)) {
    return std::unexpected(invalid_type(value, "enum EncodingChoice"));
  }
  const auto& [name, content] = *value.get_ref<const Value::object_t&>().begin();
  // {"auto":null} reads the same as the bare string "auto"; is_unit_content decides what counts as
  // no content.
  if (name == "auto") {
    if (!is_unit_content(node, content)) {
      return std::unexpected(invalid_type(content, "unit variant"));
    }
    return import::EncodingChoice::automatic();
  }
  if (name == "manual") {
    // A label that is not a string ends the read with the string codec's error. Its text is not
    // checked here.
    VORLANE_ASSIGN_OR_RETURN(auto label, Codec<std::string>::read(node.child(content)));
    return import::EncodingChoice::manual(std::move(label));
  }
  return std::unexpected(unknown_variant(name, kEncodingVariants));
}

void Codec<ImportOptions>::write(JsonWriter& out, const ImportOptions& value) {
  kImportOptions.write(out, value);
}
JsonResult<ImportOptions> Codec<ImportOptions>::read(const Node& node) {
  return kImportOptions.read(node);
}

JsonResult<ImportSummary> Codec<ImportSummary>::read(const Node& node) {
  return kImportSummary.read(node);
}

}  // namespace vorlane_model::json
