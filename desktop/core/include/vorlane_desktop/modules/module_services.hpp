#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

namespace vorlane_host {
class Host;
}

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_desktop::modules {

// The one owner of the module root (vorlane_modules/installer/module_manager.hpp).
using ModuleManager = vorlane_modules::installer::ModuleManager;

// What the start-up learns about modules, once per run: this Core's
// capabilities, always, and the module manager, only in a build that
// carries module trust material. Without a manager every module-dependent
// service is absent and the module commands answer
// `module_runtime_unconfigured`.
struct ModuleServices {
  vorlane_module_contracts::compatibility::CoreCapabilities capabilities;
  std::shared_ptr<ModuleManager> manager;
};

// The three pieces of trust material, each standard padded Base64: the
// 32-byte Ed25519 root key, the signed trust document and its detached
// signature. All empty in a build without module trust.
struct TrustMaterial {
  std::string_view root_key;
  std::string_view document;
  std::string_view signature;

  [[nodiscard]] bool present() const {
    return !root_key.empty() || !document.empty() || !signature.empty();
  }
};

// The material built into this program: the build's configure-time trust
// (vorlane_modules::trust::built_in_trust).
[[nodiscard]] TrustMaterial built_in_trust();

// The name of the module root in the app data folder.
inline constexpr std::string_view kModuleRootName = "modules";

// One piece of material as bytes; `module_trust_invalid` "Некорректная
// конфигурация доверия" unless it is canonical padded Base64.
[[nodiscard]] vorlane_model::error::Result<std::vector<std::uint8_t>> decode(std::string_view text);

// Runs once on the start-up thread, before the profile is prepared, with
// the default profile folder (`<app data>/profile`). Creates the profile's
// parent folder and resolves it; states the capabilities (this build's
// version and target). The material is tested for presence before any of it
// is decoded: without material the answer is the capabilities alone and
// nothing else is created or checked. With material: `module_trust_invalid`
// for text that does not decode or a root key other than 32 bytes, the
// module root created and refused with `module_root_invalid` when it and the
// profile nest either way, the trust store built from the material (its
// errors pass), then the module manager opened on the root with it. A root
// made under other trust keys stops the start-up with
// `trust_signature_invalid` and a message that names the root and what to
// do; the manager's other errors pass (`module_registry_in_use` among them).
// Other failures: `invalid_profile` (no parent or last component), the
// file-system codes.
[[nodiscard]] vorlane_model::error::Result<ModuleServices> initialize(
    const std::filesystem::path& app_data, const std::filesystem::path& default_profile,
    const TrustMaterial& material = built_in_trust());

// Hands the references of the engine's stored jobs to the module manager,
// once the engine is open, so that removal can consult them. Nothing to do
// without a manager.
[[nodiscard]] vorlane_model::error::Result<void> hand_over_job_references(
    const ModuleServices& services, const vorlane_host::Host& host);

// The canonical module root `<app data>/modules`, created with its missing
// ancestors; `module_root_invalid` "Module root должен быть отдельно от
// профиля" when it and `canonical_profile` nest either way (equality too).
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> prepare_module_root(
    const std::filesystem::path& app_data, const std::filesystem::path& canonical_profile);

}  // namespace vorlane_desktop::modules
