#pragma once

#include <memory>
#include <string>

#include "vorlane_desktop/loopback_http/loopback_server.hpp"
#include "vorlane_desktop/module_assets/asset_source.hpp"
#include "vorlane_desktop/module_assets/ui_payload.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_modules/leases/module_lease.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_desktop::module_assets {

// A registered session: its id (a random version-4 UUID, lower-case
// hyphenated) and "http://127.0.0.1:<port>/<session id>/", the base of its
// asset URLs.
struct Registration {
  std::string session_id;
  std::string asset_base;
};

// The loopback HTTP/1.1 server of module panels' files (pictures, fonts),
// on `loopback_http::LoopbackServer` like the article resources: the files
// of at most 16 registered UI sessions, each under its session's id, and
// only while the session stays registered. Scripts and style sheets are
// never served; `payload` hands them over as text. Not copyable; dropping
// it revokes every session, cuts running transfers and joins its threads.
class ModuleAssetServer {
 public:
  static constexpr std::size_t kMaxSessions = 16;
  static constexpr std::uint64_t kScriptLimit = 0x2000000;  // 32 MiB
  static constexpr std::uint64_t kStyleLimit = 0x800000;    // 8 MiB

  // Listens on 127.0.0.1 with a port the system chooses; fails with
  // module_asset_server_failed "Не удалось открыть UI assets".
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<ModuleAssetServer>> start();

  ModuleAssetServer(const ModuleAssetServer&) = delete;
  ModuleAssetServer& operator=(const ModuleAssetServer&) = delete;
  ~ModuleAssetServer();

  // The files of an installed version, kept in place by `lease`; the
  // manifest must be the lease's version's. `resource_origin` is the
  // article-resource server's origin, "http://127.0.0.1:<port>/", checked
  // and not kept. Errors: module_asset_invalid "Некорректный UI asset или
  // origin", module_ui_profile_invalid "UI v1 требует один IIFE JS и не
  // более одного CSS", module_session_limit "Слишком много UI-сессий",
  // converted file errors of the root.
  [[nodiscard]] vorlane_model::error::Result<Registration> register_installed(
      vorlane_modules::leases::ModuleLease lease,
      vorlane_module_contracts::manifest::ModuleManifestV1 manifest,
      const std::string& resource_origin);
  // The files of a staged version (an install-time probe), kept in place by
  // the shared staged module itself; the same checks and errors.
  [[nodiscard]] vorlane_model::error::Result<Registration> register_staged(
      std::shared_ptr<const vorlane_modules::package::StagedModule> staged,
      const std::string& resource_origin);

  // Ends the session's serving: new requests get 410, running transfers
  // stop at their next read. An unknown id changes nothing; never fails.
  void revoke(const std::string& session_id);

  // The session's entry script (at most 32 MiB) and style sheet (at most
  // 8 MiB, or none) as checked text; module_asset_invalid for an unknown or
  // revoked session or a file that fails its check.
  [[nodiscard]] vorlane_model::error::Result<UiPayload> payload(const std::string& session_id);

  // "127.0.0.1:<port>".
  [[nodiscard]] const std::string& host() const { return shared_->host; }

 private:
  ModuleAssetServer() = default;

  [[nodiscard]] vorlane_model::error::Result<Registration> register_source(
      std::shared_ptr<AssetSource> source, const std::string& resource_origin);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<loopback_http::LoopbackServer> server_;
};

}  // namespace vorlane_desktop::module_assets
