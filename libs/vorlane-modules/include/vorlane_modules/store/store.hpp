#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/package/staged_module.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::store {

// The named step reached once `remove` has moved a version folder out of
// `versions/`; a test may stop the process there.
inline constexpr const char* kRemoveMovedStep = "modules.remove.moved";

// A version taken out of `versions/` by `Store::remove`. Its folder, when
// there was one, now lies under `staging/` until `Store::discard` deletes it;
// the next open of the root clears whatever a crash left there.
struct RemovedVersion {
  std::optional<std::filesystem::path> moved_folder;
};

// A package admitted into the cache by `Store::cache_local`, with the id of
// the key whose signature verified the cached file.
struct CachedPackage {
  vorlane_module_contracts::manifest::CatalogEntry entry;
  std::string signer;

  bool operator==(const CachedPackage&) const = default;
};

// The layout of one module root on disk:
//   downloads/<archive sha256>.vlmod   cached packages (and transient .tmp and .part files)
//   staging/<name>/.tmpXXXXXX/         extraction folders of packages about to be installed
//   versions/<id>/<version>/<target>/<archive sha256>/   installed versions
// It keeps no state besides the canonical root and takes no lock: it may be
// shared between threads, and the module manager's operation lock keeps
// installations and removals apart. Every operation is blocking file work
// through the file-system seam; no operation retries.
//
// Errors besides the file-system conversions and those of package
// verification, extraction and installed-copy verification, which pass
// through unchanged:
//   module_path_invalid    "Каталог модулей содержит внешнюю ссылку" (open)
//   module_path_invalid    "Версия модуля содержит внешнюю ссылку" (version and all built on it)
//   module_ref_invalid     "Некорректный хеш ссылки модуля"
//   module_ref_invalid     "Неизвестный target ссылки модуля" (version and all built on it)
//   module_hash_mismatch   "Кэш не соответствует выбранному ModuleRef" (prepare)
//   module_hash_mismatch   "Существующий кэш повреждён" (cache_local)
//   module_oversize        "Архив модуля слишком велик" (cache_local)
//   module_cache_conflict  "Не удалось сохранить пакет в кэш" (cache_local)
class Store {
 public:
  // Creates the root and its `downloads`, `staging` and `versions` folders
  // (mode 0777 before the umask, with parents; existing ones are fine) and
  // refuses each of the three that is a link or resolves outside the root.
  [[nodiscard]] static vorlane_model::error::Result<Store> open(const std::filesystem::path& root);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::filesystem::path downloads() const { return root_ / "downloads"; }
  [[nodiscard]] std::filesystem::path staging() const { return root_ / "staging"; }
  [[nodiscard]] std::filesystem::path versions() const { return root_ / "versions"; }

  // `<root>/downloads/<archive sha256>.vlmod`; touches nothing.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> archive(
      const vorlane_module_contracts::manifest::ModuleRef& ref) const;
  // `<root>/versions/<id>/<version>/<target>/<archive sha256>`, after
  // refusing an unknown target and any existing component that is a link or
  // resolves outside the root; creates nothing.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> version(
      const vorlane_module_contracts::manifest::ModuleRef& ref) const;

  // Verifies the cached package of `ref` and extracts it into
  // `<root>/staging/<name>`; the result owns the staged folder. `name` is
  // one path component of the caller's (the installation's operation id).
  [[nodiscard]] vorlane_model::error::Result<package::StagedModule> prepare(
      const vorlane_module_contracts::manifest::ModuleRef& ref, std::string_view name,
      const trust::TrustStore& trust,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) const;

  // Copies a local package file (at most 256 MiB) into the cache: a
  // temporary file (mode 0600) written, flushed and verified, then moved into
  // place by a rename that never replaces; an existing cached file of the
  // same build is kept instead. `url` of the entry is empty; the signer is
  // that of the file left in the cache. A failure leaves the cache as it was
  // and no temporary file.
  [[nodiscard]] vorlane_model::error::Result<CachedPackage> cache_local(
      const std::filesystem::path& source, const trust::TrustStore& trust,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) const;

  // The installed-copy verification of the version folder of `ref`; the
  // result has no lifetime, so dropping it removes nothing.
  [[nodiscard]] vorlane_model::error::Result<package::StagedModule> verify_installed(
      const vorlane_module_contracts::manifest::ModuleRef& ref, const trust::TrustStore& trust,
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) const;

  // Takes a version out of the store in the order that a crash at any point
  // leaves no half folder in `versions/`: the version folder, when it
  // exists, is first moved under `staging/` with a fresh name (and its old
  // parent flushed), then the cached package file is deleted when it exists.
  // The caller then deletes the registry row and calls `discard`. Neither the
  // folder nor the cached file need exist.
  [[nodiscard]] vorlane_model::error::Result<RemovedVersion> remove(
      const vorlane_module_contracts::manifest::ModuleRef& ref) const;
  // Deletes the moved folder of a removal with everything in it.
  [[nodiscard]] vorlane_model::error::Result<void> discard(const RemovedVersion& removed) const;

 private:
  explicit Store(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
};

}  // namespace vorlane_modules::store
