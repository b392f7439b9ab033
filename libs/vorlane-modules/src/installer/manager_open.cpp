#include <fcntl.h>
#include <sys/file.h>

#include <string_view>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/recovery/recover.hpp"

namespace vorlane_modules::installer {

namespace {

namespace stdfs = std::filesystem;
namespace vfs = vorlane_model::fs;
using vorlane_model::error::Result;

// Opened without truncating (its content is nobody's business) and locked
// without waiting: a second manager on the same root, in this process or
// another, must fail at once rather than hang the start-up.
Result<vfs::UniqueFd> lock_root(const stdfs::path& root) {
  VORLANE_ASSIGN_OR_RETURN(
      auto fd, vfs::as_result(vfs::file_system().open(root / "manager.lock",
                                                      O_RDWR | O_CREAT | O_CLOEXEC, 0666)));
  if (!vfs::file_system().flock(fd.get(), LOCK_EX | LOCK_NB))
    return std::unexpected(
        error("module_registry_in_use", "Registry уже открыт другим экземпляром Vorlane"));
  return fd;
}

// A file of downloads/ that only an unfinished transfer or caching leaves:
// the partial download `<sha256>.part` and the caching's `.tmpXXXXXX`.
bool is_transient_download(std::string_view name) {
  return name.ends_with(".part") || name.starts_with(".tmp");
}

// Under manager.lock nothing else can own what an earlier run left in
// staging/ or as transient files in downloads/: a crash or a failed
// download would otherwise keep up to a package's size there for good.
Result<void> clear_leftovers(const store::Store& store) {
  VORLANE_ASSIGN_OR_RETURN(auto staging, vfs::open_folder_no_follow(store.staging()));
  VORLANE_TRY(vfs::remove_folder_content(staging.get()));
  VORLANE_ASSIGN_OR_RETURN(auto downloads, vfs::list_folder(store.downloads()));
  for (const auto& entry : downloads) {
    if (is_transient_download(entry.name)) {
      VORLANE_TRY(vfs::remove_tree(store.downloads() / entry.name));
    }
  }
  return {};
}

}  // namespace

ModuleManager::ModuleManager(vfs::UniqueFd lock_file, store::Store store,
                             CoreCapabilities capabilities, trust::TrustStore trust,
                             registry::Registry registry)
    : lock_file_(std::move(lock_file)),
      store_(std::move(store)),
      capabilities_(std::move(capabilities)),
      trust_(std::move(trust)),
      registry_(std::move(registry)) {}

ModuleManager::~ModuleManager() = default;

Result<std::shared_ptr<ModuleManager>> ModuleManager::open(const stdfs::path& root,
                                                           trust::TrustStore trust,
                                                           CoreCapabilities capabilities) {
  VORLANE_ASSIGN_OR_RETURN(auto store, store::Store::open(root));
  VORLANE_ASSIGN_OR_RETURN(auto lock_file, lock_root(store.root()));
  VORLANE_ASSIGN_OR_RETURN(auto registry,
                           registry::Registry::open(store.root() / "registry.sqlite"));
  VORLANE_ASSIGN_OR_RETURN(auto stored, registry.trust_documents());
  VORLANE_ASSIGN_OR_RETURN(auto replayed, trust.replay(stored));
  VORLANE_TRY(registry.save_trust(replayed.documents()));
  std::shared_ptr<ModuleManager> manager(
      new ModuleManager(std::move(lock_file), std::move(store), std::move(capabilities),
                        std::move(replayed), std::move(registry)));
  VORLANE_TRY(recovery::recover(*manager));
  VORLANE_TRY(clear_leftovers(manager->store_));
  return manager;
}

}  // namespace vorlane_modules::installer
