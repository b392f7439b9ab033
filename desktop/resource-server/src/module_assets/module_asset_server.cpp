/*
 * Keeps a table of UI module sessions and hands their files out over a loopback HTTP server.
 * Registering checks the origin and the manifest, resolves the module's root and stores an
 * AssetSource under a new UUID, which becomes the first path segment of the session's base URL.
 * Requests reach serve, which looks the session up in the same Shared state, while payload reads
 * the entry script and style sheet directly. The table is guarded by Shared's mutex; a source's
 * revoked flag is atomic, so transfers already holding the source can see it without the lock.
 */
#include "vorlane_desktop/module_assets/module_asset_server.hpp"

#include <utility>

#include "asset_errors.hpp"
#include "read_asset.hpp"
#include "registration_checks.hpp"
#include "vorlane_desktop/module_assets/serve.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

AppError session_limit() {
  return AppError("module_session_limit", "Слишком много UI-сессий");
}

}  // namespace

std::shared_ptr<AssetSource> Shared::find(const std::string& session_id) {
  std::shared_ptr<AssetSource> source;
  {
    const std::lock_guard lock(mutex);
    const auto found = sessions.find(session_id);
    if (found != sessions.end()) source = found->second;
  }
  // revoke takes the entry out before raising the flag, and the destructor raises it without
  // erasing, so finding an entry is not enough. The caller's shared_ptr keeps the source alive
  // even if it is revoked right after this check.
  if (source && source->revoked.load(std::memory_order_acquire)) return nullptr;
  return source;
}

Result<std::unique_ptr<ModuleAssetServer>> ModuleAssetServer::start() {
  auto opened = loopback_http::LoopbackServer::open({});
  if (!opened) {
    return vorlane_model::error::fail("module_asset_server_failed", "Не удалось открыть UI assets");
  }
  auto server = std::unique_ptr<ModuleAssetServer>(new ModuleAssetServer());
  server->server_ = std::move(*opened);
  server->shared_ = std::make_shared<Shared>();
  // The port is known only once the listener is open, so the host is filled in here, before serve
  // starts handing requests to a handler that compares against it.
  server->shared_->host = "127.0.0.1:" + std::to_string(server->server_->port());
  // The handler owns a share of the state rather than a pointer to the server object.
  server->server_->serve([shared = server->shared_](const loopback_http::Request& request) {
    return serve(*shared, request);
  });
  return server;
}

ModuleAssetServer::~ModuleAssetServer() {
  // The flags go up before the server is dropped, so a digest loop or a stream still running ends
  // at its next read instead of going through the rest of a large file.
  shared_->stop.store(true, std::memory_order_release);
  {
    const std::lock_guard lock(shared_->mutex);
    for (auto& [id, source] : shared_->sessions) {
      source->revoked.store(true, std::memory_order_release);
    }
  }
  server_.reset();
}

Result<Registration> ModuleAssetServer::register_installed(
    vorlane_modules::leases::ModuleLease lease,
    vorlane_module_contracts::manifest::ModuleManifestV1 manifest,
    const std::string& resource_origin) {
  // The manifest must produce the lease's own reference when given the lease's archive digest; a
  // manifest of another module is refused before a source exists.
  if (manifest.module_ref(lease.module_ref.archive_sha256) != lease.module_ref) {
    return std::unexpected(asset_invalid());
  }
  // Root and reference are copied out first because the lease itself is moved into the source.
  std::filesystem::path root = lease.root;
  auto reference = lease.module_ref;
  auto source = std::make_shared<AssetSource>(std::move(root), std::move(manifest),
                                              std::move(reference), std::move(lease));
  return register_source(std::move(source), resource_origin);
}

Result<Registration> ModuleAssetServer::register_staged(
    std::shared_ptr<const vorlane_modules::package::StagedModule> staged,
    const std::string& resource_origin) {
  if (!staged) return std::unexpected(asset_invalid());
  // std::move(staged) is only a cast here, so the other arguments still read through a filled
  // pointer whatever order they are evaluated in.
  auto source = std::make_shared<AssetSource>(staged->root, staged->manifest, staged->module_ref,
                                              std::move(staged));
  return register_source(std::move(source), resource_origin);
}

Result<Registration> ModuleAssetServer::register_source(std::shared_ptr<AssetSource> source,
                                                        const std::string& resource_origin) {
  VORLANE_TRY(check_resource_origin(resource_origin));
  VORLANE_TRY(check_ui_profile(source->manifest));
  {
    const std::lock_guard lock(shared_->mutex);
    // An early refusal that spares a full table the path resolution below. It reserves nothing, as
    // the lock is released again.
    if (shared_->sessions.size() >= kMaxSessions) return std::unexpected(session_limit());
  }
  // Resolved outside the table's lock, which covers no file-system work.
  VORLANE_ASSIGN_OR_RETURN(source->root, vorlane_model::fs::canonical_path(source->root));
  std::string session_id = vorlane_model::id::new_uuid_v4_text();
  {
    const std::lock_guard lock(shared_->mutex);
    // Counted again because another registration may have taken the last place while the lock was
    // free: with one place left, two callers can both pass the first check, and the second to
    // arrive here is refused.
    if (shared_->sessions.size() >= kMaxSessions) return std::unexpected(session_limit());
    shared_->sessions.emplace(session_id, std::move(source));
  }
  std::string base = "http://" + shared_->host + "/" + session_id + "/";
  return Registration{std::move(session_id), std::move(base)};
}

// Erasing makes later requests find nothing; the flag stops the ones that already hold the source.
// An unknown or already revoked id is ignored.
void ModuleAssetServer::revoke(const std::string& session_id) {
  std::shared_ptr<AssetSource> source;
  {
    const std::lock_guard lock(shared_->mutex);
    const auto found = shared_->sessions.find(session_id);
    if (found == shared_->sessions.end()) return;
    // Moved to a variable declared outside the locked block, so if this is the last reference the
    // source is destroyed after the mutex is released.
    source = std::move(found->second);
    shared_->sessions.erase(found);
  }
  source->revoked.store(true, std::memory_order_release);
}

Result<UiPayload> ModuleAssetServer::payload(const std::string& session_id) {
  const std::shared_ptr<AssetSource> source = shared_->find(session_id);
  if (!source) return std::unexpected(asset_invalid());
  UiPayload payload;
  VORLANE_ASSIGN_OR_RETURN(payload.javascript,
                           read_asset(*source, source->manifest.entrypoint, kScriptLimit));
  // Takes the first style sheet listed and stops; check_ui_profile has admitted one at most.
  // Without one, css keeps its default value.
  for (const auto& file : source->manifest.files) {
    if (!file.path.ends_with(".css")) continue;
    VORLANE_ASSIGN_OR_RETURN(payload.css, read_asset(*source, file.path, kStyleLimit));
    break;
  }
  return payload;
}

}  // namespace vorlane_desktop::module_assets
