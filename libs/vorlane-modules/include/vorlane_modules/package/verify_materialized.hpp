#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::package {

// At most the two metadata files and 4,096 payload files.
inline constexpr std::size_t kMaxInstalledFiles = 4098;

// Proves that an installed version folder is still exactly the signed module
// `expected` names: the archive not revoked, the signature of "module.json"
// by a trusted key, the manifest's id, version and target those of
// `expected`, compatible with `capabilities` and valid, no file but the
// listed ones and the two metadata files (no link, no special file; empty
// folders are not looked at), and every file of the listed size, executable
// flag and SHA-256. Files are opened without following a final link and
// judged by fstat of the open descriptor. It only reads; the trust store and
// the capabilities must not change during the call.
//
// Errors besides those of the trust store, the strict reader, the
// compatibility check, validate_manifest and the file-system conversions
// (`file_not_found` when a metadata file is missing):
//   module_artifact_revoked   "Этот пакет модуля отозван"
//   module_ref_invalid        "Установленная версия не соответствует ссылке"
//   module_file_list_mismatch "Состав установленной версии изменён"
//   module_size_mismatch      "Размер установленного файла изменён"
//   module_executable_invalid "Executable-флаг установленного файла изменён"
//   module_oversize           "Размер модуля превышен"
//   module_hash_mismatch      "Установленный файл повреждён"
//   and those of read_small and collect.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleManifestV1>
verify_materialized(const std::filesystem::path& folder,
                    const vorlane_module_contracts::manifest::ModuleRef& expected,
                    const trust::TrustStore& trust,
                    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities);

// The whole content of a small metadata file of an installed copy: it must
// be a regular file, not a link, of at most `limit` bytes by its status
// (else module_file_type_invalid "Метаданные установленного модуля
// повреждены"), and reading it must yield no more (else module_oversize
// "Метаданные слишком велики"); at most `limit + 1` bytes are read.
[[nodiscard]] vorlane_model::error::Result<std::string> read_small(
    const std::filesystem::path& path, std::uint64_t limit);

// Adds to `files` the path, relative to `version_folder`, of every regular
// file below `folder` (a folder inside it), with backslashes turned into
// slashes. The walk opens each folder relative to its parent without
// following links. Errors:
//   module_file_type_invalid "В установленном модуле найдена ссылка"
//   module_file_type_invalid "Специальный файл в модуле"
//   module_path_invalid      "Файл вне модуля"
//   module_path_invalid      "Имя файла не является UTF-8"
//   module_oversize          "Слишком много файлов установленного модуля" (past 4,098)
[[nodiscard]] vorlane_model::error::Result<void> collect(
    const std::filesystem::path& version_folder, const std::filesystem::path& folder,
    std::set<std::string>& files);

}  // namespace vorlane_modules::package
