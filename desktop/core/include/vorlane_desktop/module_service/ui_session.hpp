#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "vorlane_desktop/import_sources/download_progress.hpp"
#include "vorlane_desktop/module_service/ui_session_grant.hpp"
#include "vorlane_host/host/job_events.hpp"
#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"

namespace vorlane_desktop::module_service {

// A search a panel runs through "search_entries", by the call id of its
// `module_call`, so that `module_cancel_call` reaches it.
struct ActiveSearch {
  std::string request_id;  // the panel's own id of the search
  vorlane_model::import::CancelToken cancel;
};

// The per-session record behind UiSession::data.
struct SessionData {
  static constexpr std::size_t kMaxLeases = 32;
  static constexpr std::size_t kMaxSources = 8;
  static constexpr std::size_t kMaxSearches = 32;

  // Chosen through "choose_export_folder" in this session.
  std::optional<std::filesystem::path> export_folder;
  // The last validated view state; null when none.
  vorlane_model::json::Value state;
  // Article lease id -> the article it opened ("open_entry").
  std::map<std::string, vorlane_model::entry::EntryRef> leases;
  // Source selection id (the engine's token) -> the importer chosen for it.
  std::map<std::string, vorlane_module_contracts::manifest::ModuleId> sources;
  // Call id -> the search that call runs.
  std::map<std::string, ActiveSearch> searches;
};

// A clipboard candidate offered to a panel: its id and what the clipboard
// held then.
struct ClipboardCandidate {
  std::string candidate_id;
  std::shared_ptr<const import_sources::ClipboardInput> input;
};

// One open module panel, shared by the host's table and every operation
// running on it; such an operation may outlive the table entry and then
// sees `closed` set and `cancel` cancelled.
//
// Locks: each mutex guards the member named beside it and is held only for
// a change of that member; none is held while another is taken, nor while
// the engine or the asset server is called. The flags and `trust_revision`
// are atomics read without a lock.
struct UiSession {
  // The grant handed out at opening; its module_ref is the session's version.
  const UiSessionGrant grant;
  // The exact module.json and module.sig read at opening, to authorise the
  // session again after a trust change.
  const std::string manifest_bytes;
  const std::string signature_bytes;
  // Cancelled when the session closes.
  const vorlane_model::import::CancelToken cancel;
  // The key of the bridge channel of the panel that drives the session: the
  // one it was opened through, or the one a probe's grant was handed out
  // on; empty for the page's own channel. Only calls through that channel
  // reach the session. Guarded by the host's session table lock.
  std::string channel;
  // The manager's trust revision the metadata last passed under.
  std::atomic<std::uint64_t> trust_revision{0};

  mutable std::mutex data_mutex;
  SessionData data;  // guarded by data_mutex

  std::mutex events_mutex;
  vorlane_host::JobEventReceiver events;  // guarded by events_mutex

  // A probe waiting for this session's `module_ready`: told success, or
  // module_session_closed when the session closes first. Once.
  std::mutex ready_signal_mutex;
  // guarded by ready_signal_mutex; none for a panel the page opened
  std::optional<std::promise<vorlane_model::error::Result<void>>> ready_signal;

  // Taken without waiting by "open_entry": one article at a time.
  std::mutex article_gate;
  // Taken without waiting by the dialogs and source preparation of
  // `module_call` (source_preparation_busy while held); its guard may be
  // released on any thread.
  vorlane_modules::installer::OperationLock preparation_gate;

  std::mutex pending_source_mutex;
  std::shared_ptr<import_sources::PendingSource> pending_source;  // guarded by the above
  std::mutex clipboard_mutex;
  std::optional<ClipboardCandidate> clipboard;  // guarded by clipboard_mutex
  std::mutex download_progress_mutex;
  std::optional<import_sources::DownloadProgress> download_progress;  // guarded by the above

  std::atomic<bool> closed{false};  // set once, by close
  std::atomic<bool> ready{false};   // set by a valid module_ready

  UiSession(UiSessionGrant session_grant, std::string manifest, std::string signature,
            std::uint64_t revision, vorlane_host::JobEventReceiver receiver)
      : grant(std::move(session_grant)),
        manifest_bytes(std::move(manifest)),
        signature_bytes(std::move(signature)),
        trust_revision(revision),
        events(std::move(receiver)) {
    data.state = grant.state;
  }
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;

  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleRef& module_ref() const {
    return grant.module_ref;
  }
};

}  // namespace vorlane_desktop::module_service
