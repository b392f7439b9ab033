#include "vorlane_module_contracts/manifest/import_binding.hpp"

#include <algorithm>
#include <array>

#include "vorlane_model/error/try.hpp"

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

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

JsonResult<ImportBinding> read_module(const Node& body) {
  static constexpr std::string_view kFields[] = {"module_ref", "worker_protocol",
                                                 "import_contract"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(body, "Module", kFields));
  std::optional<ModuleRef> module_ref;
  std::optional<std::uint32_t> worker_protocol;
  std::optional<std::uint32_t> import_contract;
  VORLANE_TRY(fields.present("module_ref", module_ref));
  VORLANE_TRY(fields.present("worker_protocol", worker_protocol));
  VORLANE_TRY(fields.present("import_contract", import_contract));
  if (!module_ref) return std::unexpected(missing_field("module_ref"));
  if (!worker_protocol) return std::unexpected(missing_field("worker_protocol"));
  if (!import_contract) return std::unexpected(missing_field("import_contract"));
  return ImportBinding{
      ImportBinding::Module{std::move(*module_ref), *worker_protocol, *import_contract}};
}

JsonResult<ImportBinding> read_legacy(const Node& body) {
  static constexpr std::string_view kFields[] = {"capability_id", "capability_version",
                                                 "import_contract"};
  VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(body, "LegacyBuiltin", kFields));
  std::optional<std::string> capability_id;
  std::optional<std::string> capability_version;
  std::optional<std::uint32_t> import_contract;
  VORLANE_TRY(fields.present("capability_id", capability_id));
  VORLANE_TRY(fields.present("capability_version", capability_version));
  VORLANE_TRY(fields.present("import_contract", import_contract));
  if (!capability_id) return std::unexpected(missing_field("capability_id"));
  if (!capability_version) return std::unexpected(missing_field("capability_version"));
  if (!import_contract) return std::unexpected(missing_field("import_contract"));
  return ImportBinding{ImportBinding::LegacyBuiltin{
      std::move(*capability_id), std::move(*capability_version), *import_contract}};
}

JsonResult<std::size_t> read_tag(const Value& tag) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  auto it = std::find(kTags.begin(), kTags.end(), name);
  if (it == kTags.end()) return std::unexpected(unknown_variant(name, kTags));
  return static_cast<std::size_t>(it - kTags.begin());
}

}  // namespace

void Codec<ImportBinding>::write(JsonWriter& out, const ImportBinding& binding) {
  Value value = Value::object();
  std::visit(Overloaded{
                 [&value](const ImportBinding::Module& module) {
                   value["binding_kind"] = kTags[0];
                   value["module_ref"] = to_value(module.module_ref);
                   value["worker_protocol"] = module.worker_protocol;
                   value["import_contract"] = module.import_contract;
                 },
                 [&value](const ImportBinding::LegacyBuiltin& legacy) {
                   value["binding_kind"] = kTags[1];
                   value["capability_id"] = legacy.capability_id;
                   value["capability_version"] = legacy.capability_version;
                   value["import_contract"] = legacy.import_contract;
                 },
             },
             binding.variant);
  out.value(value);
}

JsonResult<ImportBinding> Codec<ImportBinding>::read(const Node& node) {
  const Value& value = node.value();
  // Bindings are read as JSON values, where a repeated key has already been
  // settled in favour of its last occurrence.
  const Node plain(value);
  if (value.is_object()) {
    auto tag = plain.find("binding_kind");
    if (!tag) return std::unexpected(missing_field("binding_kind"));
    VORLANE_ASSIGN_OR_RETURN(auto index, read_tag(tag->value()));
    return index == 0 ? read_module(plain) : read_legacy(plain);
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(missing_field("binding_kind"));
    VORLANE_ASSIGN_OR_RETURN(auto index, read_tag(value.front()));
    const Value body(value.begin() + 1, value.end());
    return index == 0 ? read_module(Node(body)) : read_legacy(Node(body));
  }
  return std::unexpected(invalid_type(value, "internally tagged enum ImportBinding"));
}

}  // namespace vorlane_model::json
