#include <algorithm>
#include <map>
#include <string_view>

#include "host_call.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"

namespace vorlane_desktop::module_service {

namespace detail {

service::DesktopService& HostCall::desktop() const {
  return *host.desktop();
}

namespace {

using Branches = std::map<std::string_view, Branch, std::less<>>;

Branches all_branches() {
  Branches branches;
  for (auto group : {library_branches(), export_branches(), article_branches(), search_branches(),
                     import_branches()}) {
    for (const auto& [method, branch] : group) branches.emplace(method, branch);
  }
  return branches;
}

// The methods that the command runs itself are not here, so a call that
// brings one of them is refused like an unknown one.
Branch find_branch(std::string_view method) {
  static const Branches kBranches = all_branches();
  const auto found = kBranches.find(method);
  return found == kBranches.end() ? nullptr : found->second;
}

// An article may be any size: the panel asked for that one article, and
// cutting it would leave the panel nothing to show.
constexpr std::string_view kUnmeasuredReply = "open_entry";

}  // namespace

}  // namespace detail

Result<detail::Json> ModuleUiService::call_sync(std::string_view session_id,
                                                std::string_view call_id, std::string_view method,
                                                const detail::Json& args) {
  if (!valid_call_id(call_id)) return std::unexpected(bad("module_frame_invalid"));
  if (compact_size(args) > kMaxFrameBytes) return std::unexpected(bad("module_frame_invalid"));
  VORLANE_ASSIGN_OR_RETURN(auto session, authorize(session_id, method));
  const detail::Branch branch = detail::find_branch(method);
  if (branch == nullptr) return std::unexpected(bad("module_permission_denied"));
  detail::HostCall call{*this, session, session_id, call_id, args};
  VORLANE_ASSIGN_OR_RETURN(auto value, branch(call));
  // What the operation did stays done; only its answer is withheld.
  if (session->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  if (method != detail::kUnmeasuredReply && compact_size(value) > kMaxFrameBytes)
    return std::unexpected(bad("module_frame_too_large"));
  return value;
}

}  // namespace vorlane_desktop::module_service
