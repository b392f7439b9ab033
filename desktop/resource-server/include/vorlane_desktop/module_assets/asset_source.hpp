#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/leases/module_lease.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_desktop::module_assets {

// What keeps a panel's files in place while anything may still read them:
// the lease on an installed version, or the staged version itself (whose
// lifetime owns the staging folder).
using SourceHold = std::variant<vorlane_modules::leases::ModuleLease,
                                std::shared_ptr<const vorlane_modules::package::StagedModule>>;

// The files of one registered UI session, shared by the session table and by
// every answer still streaming from it; the hold goes with the last of them.
struct AssetSource {
  AssetSource(std::filesystem::path root_folder,
              vorlane_module_contracts::manifest::ModuleManifestV1 module_manifest,
              vorlane_module_contracts::manifest::ModuleRef reference, SourceHold source_hold)
      : root(std::move(root_folder)),
        manifest(std::move(module_manifest)),
        module_ref(std::move(reference)),
        hold(std::move(source_hold)) {}

  std::filesystem::path root;  // canonical once registered
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest;
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  SourceHold hold;
  // Set once, when the session is revoked or the server goes; never cleared.
  // Every read of a verification or a transfer looks at it first.
  std::atomic<bool> revoked{false};
};

// The state the server's threads and its owner share.
struct Shared {
  // "127.0.0.1:<port>": the one accepted Host header value.
  std::string host;
  std::mutex mutex;  // guards `sessions` only; never held while reading a file
  std::map<std::string, std::shared_ptr<AssetSource>> sessions;
  std::atomic<bool> stop{false};

  // The source registered under `session_id` exactly, while not revoked.
  [[nodiscard]] std::shared_ptr<AssetSource> find(const std::string& session_id);
};

}  // namespace vorlane_desktop::module_assets
