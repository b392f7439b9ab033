#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "library_call.hpp"
#include "vorlane_desktop/commands/import_selection.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/jobs/import_request.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using service::ApiRequest;
using vorlane_module_contracts::manifest::SourceFilter;
using Paths = std::vector<std::filesystem::path>;

constexpr const char* kFilesTitle = "Выберите словарь и связанные файлы ресурсов";
constexpr const char* kFolderTitle = "Выберите папку ресурсов";

// The importer must be there before any dialog opens; its filters shape
// the file dialog.
Result<std::vector<SourceFilter>> importer_filters(const DesktopService& service) {
  VORLANE_TRY(service.host().import_binding());
  return service.host().import_source_filters();
}

Result<std::optional<SelectionReply>> register_selection(
    const DesktopService& service, vorlane_model::import::SourceSelection selection) {
  // Names come from the paths as picked, before the engine resolves them.
  auto names = display_names(selection);
  VORLANE_ASSIGN_OR_RETURN(auto token, service.host().register_source(std::move(selection)));
  return SelectionReply{std::move(token), std::move(names)};
}

// The dialogs block until the user answers, so they wait on the blocking
// pool rather than on one of the few task threads.
asio::awaitable<dispatch::CommandAnswer> select_import_sources(dispatch::CommandContext& context,
                                                               dispatch::CommandCall call) {
  auto opened = open_call<ApiRequest<SelectionOptions>>(context, call);
  if (!opened) co_return std::move(opened).error();
  // Held across both dialogs, so the service outlives a slot closed meanwhile.
  std::shared_ptr<DesktopService> held = std::move(opened->service);
  const bool ask_folder = opened->request.data.include_resource_folder;
  // Every closure is named: g++ 12 destroys a closure built inside the
  // co_await expression twice.
  auto ask_importer = [held] { return importer_filters(*held); };
  auto filters = co_await runtime::blocking(context.runtime, std::move(ask_importer));
  if (!filters) co_return failure(filters.error());
  auto& framework = context.framework;
  auto pick_files = [&framework, &filters]() -> Result<Paths> {
    return framework.pick_files(kFilesTitle, dialog_filters(*filters));
  };
  auto files = co_await runtime::blocking(context.runtime, std::move(pick_files));
  if (!files) co_return failure(files.error());
  if (files->empty()) co_return reply(Result<std::optional<SelectionReply>>());
  std::optional<std::filesystem::path> folder;
  if (ask_folder) {
    auto pick_folder = [&framework]() -> Result<std::optional<std::filesystem::path>> {
      return framework.pick_folder(kFolderTitle);
    };
    auto chosen = co_await runtime::blocking(context.runtime, std::move(pick_folder));
    if (!chosen) co_return failure(chosen.error());
    folder = std::move(*chosen);
  }
  auto selection = selection_of(std::move(*files), std::move(folder), *filters);
  auto register_picked = [held, selection = std::move(selection)]() mutable {
    return register_selection(*held, std::move(selection));
  };
  auto registered = co_await runtime::blocking(context.runtime, std::move(register_picked));
  co_return answer_of(std::move(registered));
}

}  // namespace

void add_import_commands(dispatch::BodyTable& bodies) {
  bodies.add("select_import_sources", dispatch::TaskBody(select_import_sources));
  // The engine tests the version and every other part of the request.
  bodies.add("start_import", on_pool<vorlane_model::jobs::ImportRequest>(
                                 [](const DesktopService& service, auto request) {
                                   return service.host().start_import(std::move(request));
                                 }));
}

}  // namespace vorlane_desktop::commands::detail
