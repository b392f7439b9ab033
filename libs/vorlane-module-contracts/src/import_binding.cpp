#include "vorlane_module_contracts/manifest/import_binding.hpp"

#include <array>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/tagged_enum.hpp"

namespace vorlane_module_contracts::manifest {

ImportBinding ImportBinding::legacy_dsl() {
  return ImportBinding{LegacyBuiltin{"builtin.import.dsl", "0.1.0", 1}};
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::ImportBinding;
using vorlane_module_contracts::manifest::ModuleRef;

namespace {

constexpr std::array<std::string_view, 2> kTags = {"module", "legacy_builtin"};

// The fields beside the tag. Every present value is judged before a missing
// key is named.
constexpr auto kModule =
    record_fields("Module", field("module_ref", &ImportBinding::Module::module_ref),
                  field("worker_protocol", &ImportBinding::Module::worker_protocol),
                  field("import_contract", &ImportBinding::Module::import_contract))
        .values_before_missing();

constexpr auto kLegacy =
    record_fields("LegacyBuiltin",
                  field("capability_id", &ImportBinding::LegacyBuiltin::capability_id),
                  field("capability_version", &ImportBinding::LegacyBuiltin::capability_version),
                  field("import_contract", &ImportBinding::LegacyBuiltin::import_contract))
        .values_before_missing();

JsonResult<ImportBinding> read_variant(std::size_t index, const Node& body) {
  if (index == 0) {
    VORLANE_ASSIGN_OR_RETURN(auto module, kModule.read(body));
    return ImportBinding{std::move(module)};
  }
  VORLANE_ASSIGN_OR_RETURN(auto legacy, kLegacy.read(body));
  return ImportBinding{std::move(legacy)};
}

// The variant's fields and the tag, as one JSON value.
template <class Table, class Variant>
Value tagged_value(std::string_view tag, const Table& table, const Variant& variant) {
  Value value;
  JsonWriter tree(value);
  table.write(tree, variant);
  value["binding_kind"] = tag;
  return value;
}

}  // namespace

void Codec<ImportBinding>::write(JsonWriter& out, const ImportBinding& binding) {
  if (const auto* module = std::get_if<ImportBinding::Module>(&binding.variant)) {
    out.value(tagged_value(kTags[0], kModule, *module));
    return;
  }
  out.value(
      tagged_value(kTags[1], kLegacy, std::get<ImportBinding::LegacyBuiltin>(binding.variant)));
}

JsonResult<ImportBinding> Codec<ImportBinding>::read(const Node& node) {
  // Bindings are read as JSON values, where a repeated key has already been
  // settled in favour of its last occurrence.
  const Node plain(node.value());
  return read_internally_tagged<ImportBinding>(plain, "binding_kind", kTags, "ImportBinding",
                                               read_variant);
}

}  // namespace vorlane_model::json
