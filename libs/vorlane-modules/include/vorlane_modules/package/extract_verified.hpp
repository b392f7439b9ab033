#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/package/staged_module.hpp"
#include "vorlane_modules/package/verify_package.hpp"

namespace vorlane_modules::package {

// The named step reached once the extracted folder is complete and no
// longer removed on failure; a test may stop the process there.
inline constexpr const char* kExtractPersistedStep = "modules.extract.persisted";

// Extracts a verified package into a fresh folder ".tmp" plus six random
// letters and digits inside `staging_folder` (created with its parents,
// mode 0777 before the umask). The archive is read and hashed a second time
// as it is written, so an archive changed since its verification never
// yields a staged copy that differs from the signed manifest. Payload files
// get mode 0555 when executable, else 0444, and are flushed before their
// mode is set; "module.json" and "module.sig" are the signed bytes,
// flushed. `package` is taken over and its file closed. A failure removes
// the temporary folder with everything written into it.
//
// Errors of this step besides those of preflight_zip and verify_files:
//   module_archive_invalid "Повреждён или не поддерживается архив модуля"
//   module_path_collision  "ZIP содержит повторяющиеся записи"
//   module_path_invalid    "Не найден каталог payload"
//   module_oversize        "Размер файла изменился при извлечении"
//   module_hash_mismatch   "Файл изменился при извлечении"
//   and the file-system conversions.
[[nodiscard]] vorlane_model::error::Result<StagedModule> extract_verified(
    VerifiedPackage package, const std::filesystem::path& staging_folder);

}  // namespace vorlane_modules::package
