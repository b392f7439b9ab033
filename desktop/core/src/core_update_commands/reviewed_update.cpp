/*
 * Takes a Core update from two chosen descriptor files to its installation in three commands: one
 * has the files reviewed, one prepares the update for a token, and one installs by id and asks for
 * a restart. The commands share the CoreUpdateRuntime found in the shared state, and the page
 * passes only strings to the later two. File dialogs, planning and preparation go through
 * runtime::blocking.
 */
#include "vorlane_desktop/core_update_commands/reviewed_update.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_update_runtime/install_prepared.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/no_data.hpp"

namespace vorlane_desktop::core_update_commands {

namespace {

using core_update_runtime::CorePlanReview;
using core_update_runtime::CoreUpdateRuntime;
using vorlane_model::error::Result;

// Both paths are present: pick_descriptors builds this only after each dialog has given a file.
struct DescriptorFiles {
  std::filesystem::path candidate;
  std::filesystem::path installed;
};

// Both dialogs, the second only after the first gave a file. They block
// until the user answers.
std::optional<DescriptorFiles> pick_descriptors(app::Framework& framework) {
  const std::vector<app::FileFilter> filters{{kDescriptorFilterName, {"json"}}};
  auto candidate = framework.pick_file(kCandidateDialogTitle, filters);
  if (!candidate) return std::nullopt;
  auto installed = framework.pick_file(kInstalledDialogTitle, filters);
  if (!installed) return std::nullopt;
  return DescriptorFiles{std::move(*candidate), std::move(*installed)};
}

// The two dialogs, then the planning of what they gave; none when either
// was cancelled.
asio::awaitable<Result<std::optional<CorePlanReview>>> review_chosen(
    dispatch::CommandContext& context, std::shared_ptr<CoreUpdateRuntime> core) {
  // Named locals: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto ask = [&framework = context.framework] {
    // A cancelled dialog is not an error: it travels as an empty optional inside a successful
    // Result.
    return Result<std::optional<DescriptorFiles>>(pick_descriptors(framework));
  };
  // The closure refers to the framework, so the context must outlive the dialogs; this coroutine
  // waits here until they are done.
  auto files = co_await runtime::blocking(context.runtime, std::move(ask));
  if (!files) co_return std::unexpected(std::move(files).error());
  // Files has two layers: the line above deals with an error, this one with a cancelled dialog.
  // Only after both may the paths be taken out with two stars.
  if (!*files) co_return std::optional<CorePlanReview>();
  // Holds the runtime by shared pointer and owns the paths, so the planning relies on no local of
  // this coroutine.
  auto select = [core, chosen = std::move(**files)]() -> Result<std::optional<CorePlanReview>> {
    auto review = core->select_release(chosen.candidate, chosen.installed);
    // An error passes on unchanged, while a review is wrapped in a filled optional so that the
    // caller can tell it from a cancelled dialog.
    if (!review) return std::unexpected(std::move(review).error());
    return std::optional<CorePlanReview>(std::move(*review));
  };
  co_return co_await runtime::blocking(context.runtime, std::move(select));
}

}  // namespace

asio::awaitable<dispatch::CommandAnswer> plan_core_update(dispatch::CommandContext& context,
                                                          dispatch::CommandCall call) {
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  // Tested before any dialog opens, so the user is not asked for files that an online setup would
  // refuse.
  if ((*core)->settings().online) {
    co_return commands::failure(
        vorlane_model::error::AppError("core_update_online", "Основа обновляется через канал QA"));
  }
  // The pointer moves into a by-value parameter, so review_chosen keeps the runtime alive across
  // both of its waits.
  co_return commands::reply(co_await review_chosen(context, std::move(*core)));
}

asio::awaitable<dispatch::CommandAnswer> prepare_core_update(dispatch::CommandContext& context,
                                                             dispatch::CommandCall call) {
  auto token = commands::open_request<std::string>(call);
  if (!token) co_return token.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  // The closure owns the token and a shared pointer to the runtime for the whole preparation.
  auto prepare = [core = *core, token = std::move(*token)] {
    return core->prepare(token, vorlane_model::import::CancelToken());
  };
  co_return commands::reply(co_await runtime::blocking(context.runtime, std::move(prepare)));
}

asio::awaitable<dispatch::CommandAnswer> install_core_update(dispatch::CommandContext& context,
                                                             dispatch::CommandCall call) {
  auto id = commands::open_request<std::string>(call);
  if (!id) co_return id.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  // The id is moved into the call; the runtime pointer stays in `core` until this command ends.
  auto installed = co_await core_update_runtime::install_prepared(context.state, context.runtime,
                                                                  *core, std::move(*id));
  // The process starts again into the new build, so the page never reads
  // this answer.
  if (installed) context.framework.request_restart();
  // A failed installation comes here without a restart request, and the reply carries its error to
  // the page.
  co_return commands::reply(std::move(installed));
}

}  // namespace vorlane_desktop::core_update_commands
