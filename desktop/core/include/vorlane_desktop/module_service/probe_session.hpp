#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "vorlane_desktop/module_service/ui_session_grant.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/probe_result.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_desktop::module_service {

class ModuleUiService;

// The hidden, read-only UI session through which a staged UI module is
// mounted once before it may become active. The session exists from `open`
// until the object goes: dropping it closes the session (its staged assets
// revoked, everything it took released), whatever the probe's outcome.
class ProbeSession {
 public:
  // Reads the staged module.json (at most 1 MiB) and module.sig (at most
  // 4096 bytes), registers the staged files with the asset server, opens a
  // read-only session with a null state, puts the waiter of its `ready`
  // there and queues its grant for the page. The errors of the files, of
  // the asset server and of the session's registration pass unchanged;
  // module_session_closed "UI-сессия закрыта" when the session closed before
  // its waiter was in place.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<ProbeSession>> open(
      std::shared_ptr<ModuleUiService> host,
      std::shared_ptr<const vorlane_modules::package::StagedModule> staged);

  ~ProbeSession();
  ProbeSession(const ProbeSession&) = delete;
  ProbeSession& operator=(const ProbeSession&) = delete;

  [[nodiscard]] const UiSessionGrant& grant() const { return grant_; }

  // Waits, holding no lock, for the panel's `module_ready` (the staged
  // reference and the manifest's capabilities), for at most `limit`:
  //   module_ui_probe_timeout  the limit passed
  //   module_session_closed    the session closed before it was ready
  //   module_ui_probe_closed   the waiter vanished without an answer
  //   cancelled                `cancel` was cancelled first
  // all with the general message but the last two.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> wait(
      std::chrono::milliseconds limit, const vorlane_model::import::CancelToken& cancel);

 private:
  ProbeSession(std::shared_ptr<ModuleUiService> host,
               std::shared_ptr<const vorlane_modules::package::StagedModule> staged,
               UiSessionGrant grant)
      : host_(std::move(host)), staged_(std::move(staged)), grant_(std::move(grant)) {}

  [[nodiscard]] vorlane_model::error::Result<void> await_ready();

  std::shared_ptr<ModuleUiService> host_;
  std::shared_ptr<const vorlane_modules::package::StagedModule> staged_;
  UiSessionGrant grant_;
  std::future<vorlane_model::error::Result<void>> ready_;
};

}  // namespace vorlane_desktop::module_service
