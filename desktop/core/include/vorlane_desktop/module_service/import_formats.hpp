#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_desktop::module_service {

// The converter panel: it only converts, so it sees only the importers whose
// output it can turn into DSL or MDX again.
inline constexpr std::string_view kConverterPanelId = "ru.brindlow.converter";

inline constexpr std::string_view kImportDslCapability = "import.dsl";
inline constexpr std::string_view kImportMdxCapability = "import.mdx";

// What one active importer module offers a panel: its filters for the file
// dialog, and whether it is the DSL or the MDX importer (never written).
struct ImportFormat {
  vorlane_module_contracts::manifest::ModuleId module_id;
  std::string version;
  std::vector<vorlane_module_contracts::manifest::SourceFilter> filters;
  bool dsl = false;
  bool mdx = false;

  // True when `file_name` ends in ".<extension>" of a primary filter, the
  // name's ASCII letters lower-cased; a name equal to an extension does not
  // match, ".dsl" does.
  [[nodiscard]] bool matches(std::string_view file_name) const;

  friend bool operator==(const ImportFormat&, const ImportFormat&) = default;
};

// One format per active worker module that provides a capability beginning
// "import.", in ascending module id order. The snapshot's error passes.
// Blocking: reads the module registry.
[[nodiscard]] vorlane_model::error::Result<std::vector<ImportFormat>> import_formats(
    const vorlane_modules::installer::ModuleManager& manager);

// The formats a panel of module `panel` may use: all of them, or for the
// converter panel only the DSL and MDX importers, in their order.
[[nodiscard]] vorlane_model::error::Result<std::vector<ImportFormat>> source_formats(
    const vorlane_modules::installer::ModuleManager& manager,
    const vorlane_module_contracts::manifest::ModuleId& panel);

// The binding fields of the active version of importer `module_id`: the
// version must be a worker providing `capability` exactly (or, without one,
// any "import." capability), else capability_unavailable "Установите
// совместимый модуль импорта"; it must lease (installed and intact; the
// lease goes at once, its errors pass); its manifest must name a worker
// protocol and an import contract, else worker_protocol_incompatible with
// the general message. Blocking.
[[nodiscard]] vorlane_model::error::Result<
    vorlane_module_contracts::manifest::ImportBinding::Module>
current_import_binding(const vorlane_modules::installer::ModuleManager& manager,
                       const vorlane_module_contracts::manifest::ModuleId& module_id,
                       std::optional<std::string_view> capability = std::nullopt);

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// {"filters","module_id","version"}, in that (ascending) order; write only.
template <>
struct Codec<vorlane_desktop::module_service::ImportFormat> {
  static void write(JsonWriter& out, const vorlane_desktop::module_service::ImportFormat& format);
};

}  // namespace vorlane_model::json
