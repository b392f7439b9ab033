#include <algorithm>

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/host_permissions.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_service {

namespace {

// "jobs.import" also grants "source.select"; no other permission implies
// another.
bool granted(const std::vector<std::string>& permissions, std::string_view needed) {
  auto holds = [&](std::string_view name) {
    return std::find(permissions.begin(), permissions.end(), name) != permissions.end();
  };
  return holds(needed) || (needed == "source.select" && holds("jobs.import"));
}

}  // namespace

// In this order: the session (re-authorised after a trust change), the
// method known, no write from a read-only session (before the permission,
// so a probe learns why), the permission, and for writes the panel ready
// and its version still the active one.
vorlane_model::error::Result<std::shared_ptr<UiSession>> ModuleUiService::authorize(
    const std::string& id, std::string_view method) {
  VORLANE_ASSIGN_OR_RETURN(auto found, verified_session(id));
  const auto permission = method_permission(method);
  if (!permission) return std::unexpected(bad("module_permission_denied"));
  const bool changes = writes(method);
  if (changes && found->grant.read_only) return std::unexpected(bad("module_probe_readonly"));
  if (!granted(found->grant.permissions, *permission))
    return std::unexpected(bad("module_permission_denied"));
  if (!changes) return found;
  if (!found->ready.load(std::memory_order_acquire))
    return std::unexpected(bad("module_not_ready"));
  VORLANE_ASSIGN_OR_RETURN(auto active, manager_->active_reference(found->module_ref().id));
  if (!active || *active != found->module_ref())
    return std::unexpected(bad("module_session_stale"));
  return found;
}

}  // namespace vorlane_desktop::module_service
