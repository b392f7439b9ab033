#include <map>
#include <string_view>

#include "host_call.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"

namespace vorlane_desktop::module_service {

namespace {

using detail::Branch;
using detail::Json;
using vorlane_model::error::Result;
using Branches = std::map<std::string_view, Branch, std::less<>>;

Branches all_branches() {
  Branches branches;
  for (auto group :
       {detail::library_branches(), detail::export_branches(), detail::article_branches(),
        detail::search_branches(), detail::import_branches()}) {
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

Result<Json> serve_call(ModuleUiService& host, const std::string& session_id,
                        const std::string& call_id, const std::string& method, const Json& args,
                        shell::ProcessSpawner& spawner) {
  if (!valid_call_id(call_id)) return std::unexpected(bad("module_frame_invalid"));
  if (compact_size(args) > kMaxFrameBytes) return std::unexpected(bad("module_frame_invalid"));
  VORLANE_ASSIGN_OR_RETURN(auto session, host.authorize(session_id, method));
  const Branch branch = find_branch(method);
  if (branch == nullptr) return std::unexpected(bad("module_permission_denied"));
  detail::HostCall call{host, session, session_id, call_id, args, spawner};
  VORLANE_ASSIGN_OR_RETURN(auto value, branch(call));
  // What the operation did stays done; only its answer is withheld.
  if (session->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  if (method != kUnmeasuredReply && compact_size(value) > kMaxFrameBytes)
    return std::unexpected(bad("module_frame_too_large"));
  return value;
}

Result<Json> ModuleUiService::call_sync(const std::string& session, const std::string& call_id,
                                        const std::string& method, const Json& args) {
  return serve_call(*this, session, call_id, method, args, shell::system_spawner());
}

}  // namespace vorlane_desktop::module_service
