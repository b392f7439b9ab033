#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_module_contracts::manifest {

// The importer an import job is pinned to for its whole life: a retried or
// resumed job runs the same build or fails, never another importer.
struct ImportBinding {
  // One exact importer module build and the versions the job speaks to it.
  struct Module {
    ModuleRef module_ref;
    std::uint32_t worker_protocol = 0;
    std::uint32_t import_contract = 0;

    friend bool operator==(const Module&, const Module&) = default;
  };
  // The built-in DSL importer of jobs from before importer modules.
  struct LegacyBuiltin {
    std::string capability_id;
    std::string capability_version;  // any text, not parsed as a version
    std::uint32_t import_contract = 0;

    friend bool operator==(const LegacyBuiltin&, const LegacyBuiltin&) = default;
  };

  std::variant<Module, LegacyBuiltin> variant;

  // The one legacy binding: "builtin.import.dsl" "0.1.0", import contract 1.
  [[nodiscard]] static ImportBinding legacy_dsl();

  friend bool operator==(const ImportBinding&, const ImportBinding&) = default;
};

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// An object tagged by "binding_kind" ("module" or "legacy_builtin") with the
// variant's fields beside the tag. Written as a JSON value, so its keys (and
// those of the nested reference) come out in ascending byte order. Read as a
// JSON value: where a text repeated a key the last one counts, the tag may
// stand anywhere, and an array holds the tag and then the three fields.
template <>
struct Codec<vorlane_module_contracts::manifest::ImportBinding> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::manifest::ImportBinding& binding);
  static JsonResult<vorlane_module_contracts::manifest::ImportBinding> read(const Node& node);
};

}  // namespace vorlane_model::json
