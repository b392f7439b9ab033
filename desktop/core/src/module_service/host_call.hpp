#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/value.hpp"

// The dispatcher's view of one authorised host call, and the branches that
// serve it. Private to the host API.
namespace vorlane_desktop::module_service::detail {

using vorlane_model::error::Result;
using Json = vorlane_model::json::Value;

struct HostCall {
  ModuleUiService& host;
  // Held until the call ends, so a close meanwhile cannot free it.
  const std::shared_ptr<UiSession>& session;
  const std::string& session_id;
  const std::string& call_id;
  const Json& args;
  // Starts the system opener for "open_external".
  shell::ProcessSpawner& spawner;

  [[nodiscard]] service::DesktopService& desktop() const { return host.desktop(); }
  [[nodiscard]] vorlane_host::Host& engine() const { return desktop().host(); }
};

using Branch = Result<Json> (*)(HostCall&);

struct BranchEntry {
  std::string_view method;
  Branch branch;
};

// Each group lists its methods.
[[nodiscard]] std::span<const BranchEntry> library_branches();
[[nodiscard]] std::span<const BranchEntry> export_branches();
[[nodiscard]] std::span<const BranchEntry> article_branches();
[[nodiscard]] std::span<const BranchEntry> search_branches();
[[nodiscard]] std::span<const BranchEntry> import_branches();

// The shape of most branches: read the envelope's data as Arg, run the
// engine operation, reply with its value (or null for none).
template <class Arg, class Operation>
Result<Json> forward(HostCall& call, Operation operation) {
  VORLANE_ASSIGN_OR_RETURN(auto argument, data<Arg>(call.args));
  auto outcome = operation(call.engine(), std::move(argument));
  using Outcome = std::remove_cvref_t<decltype(outcome)>;
  if constexpr (std::is_same_v<Outcome, Result<void>>) {
    VORLANE_TRY(outcome);
    return reply();
  } else {
    if (!outcome) return std::unexpected(std::move(outcome).error());
    return reply(*outcome);
  }
}

// A measured envelope of the desktop library service, passed on unchanged.
template <class T>
Result<Json> pass_on(Result<service::ApiReply<T>> envelope) {
  if (!envelope) return std::unexpected(std::move(envelope).error());
  return vorlane_model::json::to_value(*envelope);
}

}  // namespace vorlane_desktop::module_service::detail
