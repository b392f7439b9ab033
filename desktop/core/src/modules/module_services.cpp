/*
 * Sets up the module services at start: it resolves the profile path, works out the core
 * capabilities, builds the trust store from encoded material and opens the module manager on a
 * folder kept apart from the profile. Without trust material the result has capabilities but a
 * null manager, which later steps must allow for. Once both the services and the host exist, the
 * module references held by durable jobs can be handed to the manager.
 */
#include "vorlane_desktop/modules/module_services.hpp"

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/trust/built_in_trust.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_desktop::modules {

namespace {

namespace stdfs = std::filesystem;
namespace vfs = vorlane_model::fs;
namespace profile_upgrade = vorlane_host::profile_upgrade;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;

// Length of the raw key, after decoding; in padded base64 that is 44 characters.
constexpr std::size_t kRootKeyBytes = 32;

// The folder is created first because resolving a real path needs it to exist.
Result<stdfs::path> created_and_resolved(const stdfs::path& folder) {
  VORLANE_TRY(vfs::create_folders(folder, 0777));
  return vfs::as_result(vfs::file_system().real_path(folder));
}

// Resolves the parent and appends the last component as it stands, so the profile itself need not
// exist yet. If /data/link points to /real, the profile /data/link/main becomes /real/main.
Result<stdfs::path> canonical_profile(const stdfs::path& profile) {
  const auto invalid = [] { return fail("invalid_profile", "Некорректный профиль"); };
  auto parent = profile_upgrade::parent_folder(profile);
  if (!parent) return invalid();
  VORLANE_ASSIGN_OR_RETURN(stdfs::path resolved, created_and_resolved(*parent));
  auto name = profile_upgrade::last_component(profile);
  if (!name) return invalid();
  return resolved / *name;
}

// Decodes everything before anything of it is used, so a malformed piece is
// always reported as such; then the production store of the root key with
// the built-in document applied.
Result<vorlane_modules::trust::TrustStore> trust_store(const TrustMaterial& material) {
  VORLANE_ASSIGN_OR_RETURN(auto root_key, decode(material.root_key));
  if (root_key.size() != kRootKeyBytes)
    return fail("module_trust_invalid", "Root key должен иметь 32 bytes");
  VORLANE_ASSIGN_OR_RETURN(auto document, decode(material.document));
  VORLANE_ASSIGN_OR_RETURN(auto signature, decode(material.signature));
  // The document is applied to a store that already holds the root key; if applying it fails, no
  // store is returned.
  VORLANE_ASSIGN_OR_RETURN(auto store, vorlane_modules::trust::TrustStore::production(root_key));
  VORLANE_TRY(store.apply_document(std::string(document.begin(), document.end()), signature));
  return store;
}

// The stored trust of a root made by a build with other keys does not
// verify under this build's root key. Nothing here can mend that, so the
// user is told which folder it is and what to do with it.
AppError foreign_root(const stdfs::path& root) {
  return {"trust_signature_invalid",
          "Папка модулей " + root.string() +
              " создана сборкой Vorlane с другими ключами доверия. Запустите сборку, "
              "создавшую её, или перенесите эту папку в другое место (модули будут "
              "установлены заново) и запустите Vorlane снова."};
}

Result<std::shared_ptr<ModuleManager>> open_manager(const stdfs::path& root,
                                                    vorlane_modules::trust::TrustStore trust,
                                                    CoreCapabilities capabilities) {
  auto manager = ModuleManager::open(root, std::move(trust), std::move(capabilities));
  // This one error gets a message naming the folder, and its code stays the same for callers.
  // Other errors pass through unchanged.
  if (!manager && manager.error().code == "trust_signature_invalid")
    return std::unexpected(foreign_root(root));
  return manager;
}

}  // namespace

TrustMaterial built_in_trust() {
  const auto& built_in = vorlane_modules::trust::built_in_trust();
  return {built_in.root_key, built_in.document, built_in.signature};
}

// Reports bad base64 under the same code as a root key of the wrong length, so callers see one
// kind of configuration error.
Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  auto bytes = vorlane_model::encoding::base64_decode(text);
  if (!bytes) return fail("module_trust_invalid", "Некорректная конфигурация доверия");
  return std::move(*bytes);
}

// The profile must already be resolved, as initialize does through canonical_profile: the root is
// compared in its resolved form, and a symbolic link left in the profile path could hide an
// overlap.
Result<stdfs::path> prepare_module_root(const stdfs::path& app_data,
                                        const stdfs::path& canonical_profile) {
  VORLANE_ASSIGN_OR_RETURN(stdfs::path root,
                           created_and_resolved(app_data / std::string(kModuleRootName)));
  // Tested both ways, since either folder could contain the other: a profile inside the root is
  // refused just like a root inside the profile.
  if (profile_upgrade::lies_within(root, canonical_profile) ||
      profile_upgrade::lies_within(canonical_profile, root))
    return fail("module_root_invalid", "Module root должен быть отдельно от профиля");
  return root;
}

Result<ModuleServices> initialize(const stdfs::path& app_data, const stdfs::path& default_profile,
                                  const TrustMaterial& material) {
  VORLANE_ASSIGN_OR_RETURN(stdfs::path profile, canonical_profile(default_profile));
  VORLANE_ASSIGN_OR_RETURN(auto capabilities,
                           vorlane_module_contracts::compatibility::CoreCapabilities::v1(
                               config::kVersion, config::kTargetTriple));
  // A build without trust material stops here, before any module folder is created.
  if (!material.present()) return ModuleServices{std::move(capabilities), nullptr};
  // Trust is settled before the module root is touched, so malformed material fails without
  // creating that folder.
  VORLANE_ASSIGN_OR_RETURN(auto trust, trust_store(material));
  VORLANE_ASSIGN_OR_RETURN(stdfs::path root, prepare_module_root(app_data, profile));
  // The capabilities are copied into the manager here, because the returned services need them
  // too.
  VORLANE_ASSIGN_OR_RETURN(auto manager, open_manager(root, std::move(trust), capabilities));
  return ModuleServices{std::move(capabilities), std::move(manager)};
}

Result<void> hand_over_job_references(const ModuleServices& services,
                                      const vorlane_host::Host& host) {
  // Without a manager nobody needs the references, so the host is not asked for them.
  if (!services.manager) return {};
  VORLANE_ASSIGN_OR_RETURN(auto refs, host.durable_module_refs());
  // Reached only when the host could read the references; on an error the manager keeps what it
  // had.
  services.manager->update_durable_refs(refs);
  return {};
}

}  // namespace vorlane_desktop::modules
