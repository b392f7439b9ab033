/*
 * Opens a panel session for an installed module and returns the grant that describes it. The
 * module is leased, its manifest and signature are read from disk, and its files are registered
 * with the asset server, which supplies the session id. The state, the module's authorization and
 * the resource origin are then checked before the session enters the shared table. A failure after
 * registration must revoke it, whereas earlier failures leave nothing to undo.
 */
#include <utility>

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/small_file.hpp"
#include "vorlane_desktop/module_service/view_state.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/url/origin.hpp"

namespace vorlane_desktop::module_service {

using vorlane_model::error::Result;

namespace {

// Upper bounds in bytes for the two files read into memory: 1 MiB for the manifest and 4 KiB for
// the signature.
constexpr std::uint64_t kManifestLimit = 1'048'576;
constexpr std::uint64_t kSignatureLimit = 4'096;

// The origin the grant names: the article-resource server's, without path.
Result<std::string> origin_text(const std::string& resource_origin) {
  // A text that does not parse and a URL without a serializable origin end in the same error code,
  // as neither can be named in a grant.
  auto parsed = vorlane_model::url::parse(resource_origin);
  if (!parsed) return std::unexpected(bad("module_asset_invalid"));
  auto origin = vorlane_model::url::serialized_origin(*parsed);
  if (!origin) return std::unexpected(bad("module_asset_invalid"));
  return std::move(*origin);
}

// What a new session needs checked before it exists.
struct Checked {
  vorlane_model::json::Value state;
  std::uint64_t revision = 0;
  std::string origin;
};

// Gathers the steps that can fail into one result, so the caller has a single place to revoke the
// assets. The returned revision is the one authorization was granted for; verified_session later
// compares it with the manager's current one.
Result<Checked> check_registration(const vorlane_modules::installer::ModuleManager& manager,
                                   const vorlane_module_contracts::manifest::ModuleRef& module_ref,
                                   std::string_view manifest_bytes,
                                   std::string_view signature_bytes,
                                   const std::string& resource_origin,
                                   const vorlane_model::json::Value& state) {
  VORLANE_ASSIGN_OR_RETURN(auto valid, validate_state(state));
  VORLANE_ASSIGN_OR_RETURN(auto revision,
                           manager.authorize_metadata(module_ref, manifest_bytes, signature_bytes));
  VORLANE_ASSIGN_OR_RETURN(auto origin, origin_text(resource_origin));
  return Checked{std::move(valid), revision, std::move(origin)};
}

}  // namespace

Result<UiSessionGrant> ModuleUiService::open_ui(const ModuleRef& module_ref, bool read_only,
                                                const vorlane_model::json::Value& state,
                                                std::string channel) {
  // The lease ends with this call; the asset server keeps its own share
  // until the session is revoked.
  VORLANE_ASSIGN_OR_RETURN(auto lease, manager_->acquire(module_ref));
  // The exact file text is kept beside the parsed manifest, because authorization works on these
  // bytes, both now and when the trust revision changes. Serializing the manifest again could give
  // different bytes.
  VORLANE_ASSIGN_OR_RETURN(auto manifest_bytes, small(lease.root / "module.json", kManifestLimit));
  VORLANE_ASSIGN_OR_RETURN(auto signature_bytes, small(lease.root / "module.sig", kSignatureLimit));
  auto manifest =
      vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
          manifest_bytes);
  if (!manifest) return std::unexpected(vorlane_model::error::AppError(manifest.error()));
  VORLANE_ASSIGN_OR_RETURN(auto registration,
                           assets_->register_installed(lease, *manifest, resource_origin_));
  return register_session(registration, module_ref, *manifest, std::move(manifest_bytes),
                          std::move(signature_bytes), read_only, state, std::move(channel));
}

// Takes ownership of the registration's fate: on failure it is revoked here, and on success it
// lives until close revokes it under the same id.
Result<UiSessionGrant> ModuleUiService::register_session(
    const module_assets::Registration& assets, const ModuleRef& module_ref,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    std::string manifest_bytes, std::string signature_bytes, bool read_only,
    const vorlane_model::json::Value& state, std::string channel) {
  // Runs before the byte strings are moved into the session below; the check only views them.
  auto checked = check_registration(*manager_, module_ref, manifest_bytes, signature_bytes,
                                    resource_origin_, state);
  if (!checked) {
    assets_->revoke(assets.session_id);
    return std::unexpected(std::move(checked).error());
  }
  // Permissions come from the manifest, while the state is the validated value and not the one
  // passed in. Origin and state are moved out of checked, but its revision remains usable for the
  // session.
  UiSessionGrant grant{assets.session_id,
                       assets.asset_base,
                       1,
                       module_ref,
                       manifest.permissions,
                       read_only,
                       std::move(checked->origin),
                       std::move(checked->state)};
  // The grant is copied into the session because it is still needed as the table key and as the
  // return value.
  auto session =
      std::make_shared<UiSession>(grant, std::move(manifest_bytes), std::move(signature_bytes),
                                  checked->revision, desktop_->host().subscribe());
  // Set before the session is put in the table, so another thread cannot find it without its
  // channel.
  session->channel = std::move(channel);
  // A session already under that id goes once the lock is given up.
  std::shared_ptr<UiSession> replaced;
  {
    std::lock_guard lock(sessions_mutex_);
    // For a new id the index operator first creates an empty slot, so replaced is then null.
    replaced = std::exchange(sessions_[grant.session], std::move(session));
  }
  return grant;
}

}  // namespace vorlane_desktop::module_service
