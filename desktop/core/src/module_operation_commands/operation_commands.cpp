/*
 * Provides the commands that list, plan, start, cancel, roll back and remove modules. Most are a
 * closure over ModuleOperations given to the shared frame, which decodes the request, runs any
 * check, finds the service and replies. Planning and the catalog refresh are coroutines of their
 * own, because they need something the frame's closures do not get: a thread chosen from the
 * request, or the shared state. A change usually goes in two calls: plan_module_update returns a
 * review, then a start command takes the plan's token.
 */
#include "vorlane_desktop/module_operation_commands/operation_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "operation_frame.hpp"
#include "vorlane_desktop/module_operation_commands/catalog_client.hpp"
#include "vorlane_desktop/module_operation_commands/module_page_request.hpp"
#include "vorlane_desktop/module_operation_commands/operation_requests.hpp"
#include "vorlane_desktop/module_operation_commands/plan_source.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::module_operation_commands {

namespace {

using detail::operation_body;
using detail::Runs;
using module_operations::ModuleOperations;
using module_operations::PlanReview;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleId;
using Text = std::string;

// Applies to each address by itself, and counts bytes, not characters.
constexpr std::size_t kMaxCatalogUrlBytes = 4096;

// The addresses are judged before the service is looked for.
std::optional<AppError> catalog_url_lengths(const CatalogUrls& urls) {
  // Both at exactly 4096 bytes pass; one at 4097 refuses the request, however short the other is.
  if (urls.url.size() <= kMaxCatalogUrlBytes && urls.signature_url.size() <= kMaxCatalogUrlBytes)
    return std::nullopt;
  return AppError("module_catalog_url_invalid", "Адрес каталога слишком длинный");
}

// The hook answers the same whatever the services.
std::optional<AppError> hooks_disabled(const Text&) {
  return AppError("validation_disabled", "Проверочный API отключён");
}

// The refresh creates a token of its own, which nothing cancels.
Result<std::uint64_t> refresh_catalog(ModuleOperations& service, const CatalogUrls& urls,
                                      const vorlane_http::ClientOptions& defaults) {
  const vorlane_model::import::CancelToken never_cancelled;
  // A failed fetch returns its error here, so a revision is answered only for a catalog that was
  // accepted.
  VORLANE_ASSIGN_OR_RETURN(
      auto accepted,
      service.manager().fetch_catalog(urls.url, urls.signature_url, never_cancelled, defaults));
  return accepted.snapshot.revision;
}

// The fetches block on the network, so they run on the pool.
asio::awaitable<dispatch::CommandAnswer> check_module_updates(dispatch::CommandContext& context,
                                                              dispatch::CommandCall call) {
  // Opened by hand, not through operation_body, because the client options come from the context,
  // which the frame's work closures do not see.
  auto opened = detail::open_operation<CatalogUrls>(context, call, catalog_url_lengths);
  if (!opened) co_return std::move(opened).error();
  auto client = context.state.find<CatalogClient>();
  // The options are copied into the closure, so the pool thread does not touch the shared state.
  // Without a registered CatalogClient, default-made options are used.
  auto refresh = [defaults = client ? client->defaults : vorlane_http::ClientOptions()](
                     ModuleOperations& service, const CatalogUrls& urls) {
    return refresh_catalog(service, urls, defaults);
  };
  co_return co_await detail::run_work(context, Runs::on_pool, std::move(*opened), refresh);
}

// "discard" answers null; every other kind stores a reviewed plan.
Result<std::optional<PlanReview>> plan(ModuleOperations& service, const PlanSource& source) {
  using Reviewed = Result<std::optional<PlanReview>>;
  // Widens a review to the optional that the discard branch needs, keeping the error as it is.
  auto reviewed = [](Result<PlanReview> review) -> Reviewed {
    if (!review) return std::unexpected(std::move(review).error());
    return std::optional<PlanReview>(std::move(*review));
  };
  // std::visit requires one return type from all alternatives, hence the explicit Reviewed.
  return std::visit(
      [&](const auto& kind) -> Reviewed {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, PlanSource::Version>) {
          return reviewed(service.plan_version(kind.request, kind.rollback));
        } else if constexpr (std::is_same_v<Kind, PlanSource::Refresh>) {
          return reviewed(service.plan_refresh(kind.module_id, kind.version));
        } else if constexpr (std::is_same_v<Kind, PlanSource::Disable>) {
          // Disabling takes two steps: the manager makes the plan, then the service turns it into
          // a review. The other planning branches get their review from one call.
          auto disabled = service.manager().plan_disable(kind.module_id, kind.cascade);
          if (!disabled) return std::unexpected(std::move(disabled).error());
          return reviewed(service.review(*disabled));
        } else {
          // This branch takes whatever the tests above did not name, so a new kind that has a
          // token would be discarded here unless it gets its own branch. The reply is an empty
          // success and does not say whether the token named a plan.
          service.discard(kind.token);
          return std::optional<PlanReview>();
        }
      },
      source.kind);
}

// A discard only touches the plans table, so it stays on the task thread.
asio::awaitable<dispatch::CommandAnswer> plan_module_update(dispatch::CommandContext& context,
                                                            dispatch::CommandCall call) {
  auto opened = detail::open_operation<PlanSource>(context, call, detail::NoCheck{});
  if (!opened) co_return std::move(opened).error();
  // Read before opened is moved into run_work below. The choice depends on the decoded kind, while
  // operation_body fixes it at registration.
  const Runs runs = std::holds_alternative<PlanSource::Discard>(opened->data.kind) ? Runs::on_task
                                                                                   : Runs::on_pool;
  co_return co_await detail::run_work(context, runs, std::move(*opened), plan);
}

// Starting and cancelling run on the task thread, so those two service calls must not block.
// Reading an operation and rolling back an activation go to the pool.
void add_operation_starts(dispatch::BodyTable& bodies) {
  // Three names for one operation: each starts the reviewed plan its token
  // names, whatever kind of plan that is.
  for (const char* name : {"start_module_operation", "disable_module", "rollback_modules"}) {
    bodies.add(name, operation_body<StartOperation>(
                         Runs::on_task, [](ModuleOperations& service, StartOperation request) {
                           return service.start(request.token, request.after_jobs);
                         }));
  }
  bodies.add("get_module_operation",
             operation_body<Text>(Runs::on_pool, [](ModuleOperations& service, Text id) {
               return service.operation(id);
             }));
  bodies.add("cancel_module_operation",
             operation_body<Text>(Runs::on_task, [](ModuleOperations& service, Text id) {
               return service.cancel(id);
             }));
  // Unlike rollback_modules, which starts a reviewed plan by its token, this acts at once on the
  // id it is given.
  bodies.add("rollback_module_activation",
             operation_body<Text>(Runs::on_pool, [](ModuleOperations& service, Text id) {
               return service.rollback_activation(id);
             }));
}

}  // namespace

void add_operation_commands(dispatch::BodyTable& bodies) {
  // On a fresh installation the starter modules are placed before the first
  // list is built.
  bodies.add("list_modules",
             operation_body<module_operations::ModulePageRequest>(
                 Runs::on_pool,
                 [](ModuleOperations& service, module_operations::ModulePageRequest request)
                     -> Result<module_operations::ModulePage> {
                   // Runs on every listing, not just the first, and a failure here is answered in
                   // place of the page.
                   VORLANE_TRY(service.ui_service()->prepare_starter());
                   return service.list(request);
                 }));
  // This coroutine already has the signature of a task body, so it goes in without the frame's
  // wrapper.
  bodies.add("plan_module_update", dispatch::TaskBody(plan_module_update));
  add_operation_starts(bodies);
  bodies.add("check_module_updates", dispatch::TaskBody(check_module_updates));
  // removal_on_pool changes only the reply for pool work that ends without a result. An error
  // returned by remove itself is already inside a finished answer and reaches the caller
  // unchanged.
  bodies.add("remove_module",
             operation_body<ModuleId>(Runs::removal_on_pool,
                                      [](ModuleOperations& service, ModuleId module_id) {
                                        return service.remove(module_id);
                                      }));
  // The check refuses each request that decodes, before the service is looked for, so the work
  // closure is never run. A request that does not decode gets the decoding refusal first.
  bodies.add(
      "validation_module_package",
      operation_body<Text>(
          Runs::on_task, [](ModuleOperations&, Text) { return Result<void>(); }, hooks_disabled));
}

}  // namespace vorlane_desktop::module_operation_commands
