#include <cstdint>
#include <string>
#include <vector>

#include "placeholder_body.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_commands/panel_commands.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operation_commands/operation_requests.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_desktop/service_slot/slot_errors.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"

namespace vorlane_desktop {

namespace module_commands {

vorlane_model::error::Result<std::shared_ptr<module_service::ModuleUiService>> ui(
    const ModuleUiState& state) {
  return service_slot::require(state.slot, service_slot::module_ui_unconfigured);
}

}  // namespace module_commands

namespace module_operation_commands {

vorlane_model::error::Result<std::shared_ptr<module_operations::ModuleOperations>> operations(
    const ModuleControlState& state) {
  return service_slot::require(state.slot, service_slot::module_operations_unconfigured);
}

}  // namespace module_operation_commands

namespace commands {

namespace detail {

namespace {

using service::NoData;
using Text = std::string;
// The panel and management records belong to their services; until those
// exist any JSON value stands in for them.
using Record = vorlane_model::json::Value;

dispatch::CommandAnswer missing_service() {
  return failure(dispatch::body_missing());
}

dispatch::CommandAnswer needs_operations(dispatch::CommandContext& context) {
  static const module_operation_commands::ModuleControlState kEmpty;
  auto state = context.state.find<module_operation_commands::ModuleControlState>();
  auto service = module_operation_commands::operations(state ? *state : kEmpty);
  if (!service) return failure(service.error());
  return missing_service();
}

constexpr const char* kHooksDisabled = "Проверочный API отключён";

constexpr std::size_t kMaxCatalogUrlBytes = 4096;

// The addresses are judged before the service is looked for.
asio::awaitable<dispatch::CommandAnswer> check_module_updates(dispatch::CommandContext& context,
                                                              dispatch::CommandCall call) {
  auto urls = open_request<module_operation_commands::CatalogUrls>(call);
  if (!urls) co_return std::move(urls).error();
  if (urls->url.size() > kMaxCatalogUrlBytes || urls->signature_url.size() > kMaxCatalogUrlBytes) {
    co_return failure(vorlane_model::error::AppError("module_catalog_url_invalid",
                                                     "Адрес каталога слишком длинный"));
  }
  co_return needs_operations(context);
}

}  // namespace

void add_module_ui_placeholders(dispatch::BodyTable& bodies) {
  bodies.add("validation_probe_module", placeholder<Text>(validation_disabled(kHooksDisabled)));
  bodies.add("validation_rollback_modules",
             placeholder<std::uint64_t>(validation_disabled(kHooksDisabled)));
  module_commands::add_panel_commands(bodies);
}

void add_module_operation_placeholders(dispatch::BodyTable& bodies) {
  bodies.add("validation_module_package", placeholder<Text>(validation_disabled(kHooksDisabled)));
  bodies.add("remove_module",
             placeholder<vorlane_module_contracts::manifest::ModuleId>(needs_operations));
  for (const char* name :
       {"rollback_module_activation", "cancel_module_operation", "get_module_operation"}) {
    bodies.add(name, placeholder<Text>(needs_operations));
  }
  for (const char* name : {"disable_module", "rollback_modules", "start_module_operation"}) {
    bodies.add(name, placeholder<module_operation_commands::StartOperation>(needs_operations));
  }
  bodies.add("check_module_updates", dispatch::TaskBody(check_module_updates));
  for (const char* name : {"plan_module_update", "list_modules"}) {
    bodies.add(name, placeholder<Record>(needs_operations));
  }
}

}  // namespace detail

void add_module_placeholder_commands(dispatch::BodyTable& bodies) {
  detail::add_module_ui_placeholders(bodies);
  detail::add_module_operation_placeholders(bodies);
  detail::add_core_update_placeholders(bodies);
}

}  // namespace commands

}  // namespace vorlane_desktop

namespace vorlane_model::json {

namespace {

using vorlane_desktop::module_operation_commands::CatalogUrls;
using vorlane_desktop::module_operation_commands::StartOperation;

constexpr auto kStartOperation =
    record_fields("StartOperation", field("token", &StartOperation::token),
                  field("after_jobs", &StartOperation::after_jobs).defaulted());
constexpr auto kCatalogUrls = record_fields("CatalogUrls", field("url", &CatalogUrls::url),
                                            field("signature_url", &CatalogUrls::signature_url));

}  // namespace

JsonResult<StartOperation> Codec<StartOperation>::read(const Node& node) {
  return kStartOperation.read(node);
}
JsonResult<CatalogUrls> Codec<CatalogUrls>::read(const Node& node) {
  return kCatalogUrls.read(node);
}

}  // namespace vorlane_model::json
