#include "vorlane_desktop/modules/module_services.hpp"

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_host/profile/profile_paths.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_desktop::modules {

namespace {

namespace stdfs = std::filesystem;
namespace vfs = vorlane_model::fs;
namespace profile_upgrade = vorlane_host::profile_upgrade;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

constexpr std::size_t kRootKeyBytes = 32;

Result<stdfs::path> created_and_resolved(const stdfs::path& folder) {
  VORLANE_TRY(vfs::create_folders(folder, 0777));
  return vfs::as_result(vfs::file_system().real_path(folder));
}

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
// always reported as such.
Result<void> check_material(const TrustMaterial& material) {
  VORLANE_ASSIGN_OR_RETURN(auto root_key, decode(material.root_key));
  if (root_key.size() != kRootKeyBytes)
    return fail("module_trust_invalid", "Root key должен иметь 32 bytes");
  VORLANE_TRY(decode(material.document));
  VORLANE_TRY(decode(material.signature));
  return {};
}

}  // namespace

TrustMaterial built_in_trust() {
  return {};
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  auto bytes = vorlane_model::encoding::base64_decode(text);
  if (!bytes) return fail("module_trust_invalid", "Некорректная конфигурация доверия");
  return std::move(*bytes);
}

Result<stdfs::path> prepare_module_root(const stdfs::path& app_data,
                                        const stdfs::path& canonical_profile) {
  VORLANE_ASSIGN_OR_RETURN(stdfs::path root,
                           created_and_resolved(app_data / std::string(kModuleRootName)));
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
  if (!material.present()) return ModuleServices{std::move(capabilities), nullptr};
  VORLANE_TRY(check_material(material));
  VORLANE_TRY(prepare_module_root(app_data, profile));
  return fail("module_runtime_unconfigured", "Для модулей не настроено доверие сборки");
}

}  // namespace vorlane_desktop::modules
