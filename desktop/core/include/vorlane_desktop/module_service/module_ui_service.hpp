#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_desktop/export_jobs/module_exporter.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/module_service/ui_session_grant.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/jobs/job_event.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"

namespace vorlane_desktop::service {
class DesktopService;
}
namespace vorlane_desktop::app {
class Framework;
}
namespace vorlane_desktop::export_jobs {
class ExportJobs;
class ExportWork;
}  // namespace vorlane_desktop::export_jobs

namespace vorlane_desktop::module_service {

// A panel's export request (made by the export requests' reader).
struct ExportRequest;

// The module UI host: the native side of every module panel. One per run,
// made by the start-up once the module services, the article-resource
// server and the module-asset server exist, and kept in ModuleUiState.
// It opens UI sessions for installed UI modules, keeps their state and
// closes them again; every host-API call, probe, export and staging step
// starts by looking its session up here.
//
// Threads: every member may be called from any thread at once. Those that
// read files or call the engine or the module manager block, so the
// commands run them on the blocking pool.
//
// Locks, in the order they may nest: the probe queue's, then the session
// table's (`probe_requests` looks sessions up under the first); each is
// held only to change its container, and never while a session's own locks
// (UiSession), the engine, the module manager or the asset server are
// used. `starter_lock` is held by the starter preparation for its whole
// run, outside everything else.
//
// Always held by a std::shared_ptr (the probes it makes share it).
// Dropping the host closes every session (in id order).
class ModuleUiService : public std::enable_shared_from_this<ModuleUiService> {
 public:
  using ModuleManager = vorlane_modules::installer::ModuleManager;
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;
  template <class T>
  using Result = vorlane_model::error::Result<T>;

  // `resource_origin` is the article-resource server's, such as
  // "http://127.0.0.1:<port>/". The export runner starts empty; `starter`
  // and `export_folder_file` start absent.
  ModuleUiService(std::shared_ptr<ModuleManager> manager,
                  std::shared_ptr<service::DesktopService> desktop,
                  std::shared_ptr<module_assets::ModuleAssetServer> assets,
                  std::string resource_origin);
  ~ModuleUiService();
  ModuleUiService(const ModuleUiService&) = delete;
  ModuleUiService& operator=(const ModuleUiService&) = delete;

  // ---- set by the start-up before the host is shared ----
  // `<resources>/starter`, when the resource folder resolves.
  void set_starter(std::optional<std::filesystem::path> folder) { starter_ = std::move(folder); }
  // `<app data>/export-folder.json`.
  void set_export_folder_file(std::optional<std::filesystem::path> file) {
    export_folder_file_ = std::move(file);
  }
  // The window framework whose clipboard panels are offered; it must
  // outlive the host. Without one the clipboard offers nothing.
  void set_framework(app::Framework* framework) { framework_ = framework; }

  // ---- what the host holds ----
  [[nodiscard]] const std::optional<std::filesystem::path>& starter() const { return starter_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& export_folder_file() const {
    return export_folder_file_;
  }
  [[nodiscard]] const std::string& resource_origin() const { return resource_origin_; }
  // Null until the start-up set it.
  [[nodiscard]] app::Framework* framework() const { return framework_; }
  [[nodiscard]] const std::shared_ptr<ModuleManager>& manager() const { return manager_; }
  [[nodiscard]] service::DesktopService& desktop() const { return *desktop_; }
  [[nodiscard]] module_assets::ModuleAssetServer& assets() const { return *assets_; }
  // Owned by the host; shared so that the exit handler can shut it down.
  [[nodiscard]] const std::shared_ptr<export_jobs::ExportJobs>& exports() const { return exports_; }
  // Binds the export module of a job through the manager.
  [[nodiscard]] const export_jobs::ExporterBinder& exporter_binder() const {
    return exporter_binder_;
  }
  // Held by the starter preparation for its whole run.
  [[nodiscard]] const vorlane_modules::installer::OperationLock& starter_lock() const {
    return starter_lock_;
  }

  // ---- sessions ----
  // Opens a session for an installed version: leases it, reads its
  // module.json (at most 1 MiB) and module.sig (at most 4096 bytes) with
  // `small`, reads the manifest (invalid_data), registers its assets
  // (ModuleAssetServer::register_installed, which keeps the lease until the
  // session is revoked) and `register_session`s it. Errors of the manager,
  // the asset server and the files pass unchanged; a failure leaves no
  // session and no assets registered. The session is bound to the bridge
  // channel `channel` (empty: the page's own).
  [[nodiscard]] Result<UiSessionGrant> open_ui(const ModuleRef& module_ref, bool read_only,
                                               const vorlane_model::json::Value& state,
                                               std::string channel = {});
  // Creates and publishes a session for assets already registered: the
  // state validated, the metadata authorised by the manager (its trust
  // revision kept), the resource origin's ASCII serialisation
  // (module_asset_invalid and the general message when it does not parse),
  // its own job-event subscription. On failure the assets are revoked.
  // Used by `open_ui` and the UI probe.
  [[nodiscard]] Result<UiSessionGrant> register_session(
      const module_assets::Registration& assets, const ModuleRef& module_ref,
      const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
      std::string manifest_bytes, std::string signature_bytes, bool read_only,
      const vorlane_model::json::Value& state, std::string channel = {});

  // The open session with exactly this id; module_session_closed "UI-сессия
  // закрыта" when none is, or it is marked closed.
  [[nodiscard]] Result<std::shared_ptr<UiSession>> session(const std::string& id) const;
  // Whether a call through the bridge channel `channel` may reach the
  // session: module_session_closed, as for a session that does not exist,
  // unless it is open and bound to exactly that channel. A panel's channel
  // key is its only proof of identity; the session id is no secret.
  [[nodiscard]] Result<void> admit(const std::string& id, std::string_view channel) const;
  // `session`, then, when the manager's trust revision moved since the
  // session was authorised, its metadata authorised again: success records
  // the new revision, failure closes the session and is the answer.
  [[nodiscard]] Result<std::shared_ptr<UiSession>> verified_session(const std::string& id);
  // Whether the session may call `method` (see authorize.cpp for the
  // order): `verified_session`'s errors, module_permission_denied for an
  // unknown method or a permission not granted, module_probe_readonly for a
  // write from a read-only session, module_not_ready for a write before
  // `ready`, the manager's error, module_session_stale when the session's
  // version is no longer the active one.
  [[nodiscard]] Result<std::shared_ptr<UiSession>> authorize(const std::string& id,
                                                             std::string_view method);

  // The panel mounted: module_identity_mismatch unless `module_id` and
  // `version` are the grant's, byte for byte (the version as semantic
  // version text); the state validated and kept; the session marked ready
  // and a waiting probe told so.
  [[nodiscard]] Result<void> ready(const std::string& id, std::string_view module_id,
                                   std::string_view version,
                                   const vorlane_model::json::Value& state);
  // At most 64 job events already waiting in the session's subscription,
  // oldest first, after `authorize` for "list_jobs".
  [[nodiscard]] Result<std::vector<vorlane_model::jobs::JobEvent>> events(const std::string& id);
  [[nodiscard]] Result<void> save_state(const std::string& id,
                                        const vorlane_model::json::Value& state);
  [[nodiscard]] Result<vorlane_model::json::Value> view_state(const std::string& id);
  // Cancels the session's search running under `call_id`; anything not
  // found is ignored.
  void cancel_call(const std::string& id, const std::string& call_id);
  // Ends an article lease the session holds, after `authorize` for
  // "release_article"; module_lease_invalid when it holds no such lease.
  [[nodiscard]] Result<void> release_article(const std::string& id, const std::string& lease);
  // Ends the session and everything it holds; an unknown or closed id
  // changes nothing. Never fails.
  void close(const std::string& id);

  // ---- probes ----
  // Queues a probe session's grant for the page to mount hidden.
  void queue_probe(UiSessionGrant grant);
  // Up to 8 queued grants of sessions still open, in queue order, taken out
  // of the queue; grants of closed sessions are dropped on the way. The
  // sessions handed out are bound to the bridge channel `channel` that asked.
  [[nodiscard]] std::vector<UiSessionGrant> probe_requests(std::string_view channel = {});

  // ---- panel modules ----
  // The active module, in module-id order, whose registered version lists
  // `capability` among what it provides; none when no active module does.
  [[nodiscard]] Result<std::optional<ModuleRef>> panel_reference(std::string_view capability) const;

  // ---- filled by the host-API, starter and export parts ----
  // One host-API call (module_call.cpp / call_sync.cpp): the method's reply
  // as the JSON of the reply envelope.
  [[nodiscard]] Result<vorlane_model::json::Value> call_sync(
      const std::string& session, const std::string& call_id, const std::string& method,
      const vorlane_model::json::Value& args);
  // The starter step under `starter_lock` when the starter folder exists
  // (starter_preparation.cpp). Blocking.
  [[nodiscard]] Result<void> prepare_starter();
  // The export work of a panel's request (export_work.cpp).
  [[nodiscard]] Result<std::unique_ptr<export_jobs::ExportWork>> export_work(
      const std::shared_ptr<UiSession>& session, const ExportRequest& request,
      const std::filesystem::path& destination);
  // The host method "clipboard_import_candidate" (clipboard_candidate.cpp):
  // under the session's clipboard lock, empties its clipboard slot, reads
  // the clipboard and, when it offers a source one of the session's import
  // formats (or a ZIP archive) may take, stores the candidate and replies
  // {"count","file_name","id"}; otherwise data null. Only a failure of the
  // formats or of the reply is returned. Blocking.
  [[nodiscard]] Result<vorlane_model::json::Value> clipboard_candidate(
      const std::shared_ptr<UiSession>& session);
  // Where a session's exports go (export_work.cpp); never fails.
  [[nodiscard]] std::filesystem::path export_destination(const UiSession& session) const;

 private:
  std::shared_ptr<ModuleManager> manager_;
  std::shared_ptr<service::DesktopService> desktop_;
  std::shared_ptr<module_assets::ModuleAssetServer> assets_;
  std::string resource_origin_;
  std::optional<std::filesystem::path> starter_;
  std::optional<std::filesystem::path> export_folder_file_;
  app::Framework* framework_ = nullptr;
  std::shared_ptr<export_jobs::ExportJobs> exports_;
  export_jobs::ExporterBinder exporter_binder_;
  vorlane_modules::installer::OperationLock starter_lock_;

  mutable std::mutex probes_mutex_;
  std::deque<UiSessionGrant> probes_;  // guarded by probes_mutex_

  mutable std::mutex sessions_mutex_;
  std::map<std::string, std::shared_ptr<UiSession>> sessions_;  // guarded by sessions_mutex_
};

}  // namespace vorlane_desktop::module_service
