#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_desktop::module_operations {

// Which rows a module list holds: the stored versions, the versions the
// catalog offers, or one row per managed module.
enum class ModuleListKind { installed, catalog, managed };

// The name of a kind in the list's revision text: "Installed", "Catalog",
// "Managed".
[[nodiscard]] std::string_view debug_name(ModuleListKind kind);

// The data of `list_modules`; every member optional. (Its JSON reader lives
// with the command's other request records.)
struct ModulePageRequest {
  std::optional<std::string> cursor;  // the previous page's next_cursor
  std::optional<vorlane_module_contracts::manifest::ModuleId> module_id;
  std::optional<ModuleListKind> include;  // none: stored and catalog versions
};

// One row of the list.
struct ModuleRow {
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  bool active = false;
  std::string status;                    // "cached", "installed", "quarantined" or "available"
  std::optional<std::string> publisher;  // the signer's key id
  std::optional<vorlane_model::error::AppError> blocked;  // why it cannot run here
  std::vector<std::string> provides;
  bool update_available = false;
  std::optional<std::string> update_version;  // semantic version text
  std::optional<std::string> description;
  bool removable = false;  // managed list only
};

// One page of at most 100 rows.
struct ModulePage {
  std::vector<ModuleRow> items;
  std::optional<std::string> next_cursor;
  std::string revision;  // "<registry>:<inventory>:<catalog>:<include>"
  std::uint64_t registry_revision = 0;
  std::optional<vorlane_model::error::AppError> catalog_error;
  bool updates_available = false;
};

// The most rows a page holds.
inline constexpr std::size_t kModulePageRows = 100;

}  // namespace vorlane_desktop::module_operations

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_desktop::module_operations::ModuleListKind> {
  static constexpr std::string_view type_name = "ModuleListKind";
  static constexpr std::array<std::string_view, 3> names = {"installed", "catalog", "managed"};
};

// The keys in declaration order, absent values as null. Written only.
template <>
struct Codec<vorlane_desktop::module_operations::ModuleRow> {
  static void write(JsonWriter& out, const vorlane_desktop::module_operations::ModuleRow& row);
};
template <>
struct Codec<vorlane_desktop::module_operations::ModulePage> {
  static void write(JsonWriter& out, const vorlane_desktop::module_operations::ModulePage& page);
};

}  // namespace vorlane_model::json
