/*
 * Maps host method names to handlers that decode the call's arguments, pass them on and wrap the
 * outcome as a reply. Lists of jobs, groups and dictionaries go to the desktop service, while
 * single-item reads and changes go to the engine. Handlers with more than one step are named
 * functions, and the rest are short lambdas inside the table. A step that fails returns its error
 * at once, so nothing is forwarded when the arguments cannot be decoded.
 */
#include <string>
#include <utility>

#include "host_call.hpp"
#include "vorlane_desktop/module_service/host_replies.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/service/group_limits.hpp"
#include "vorlane_desktop/service/group_request.hpp"
#include "vorlane_host/host/host.hpp"

// The host methods that forward to the engine and the desktop library
// service: jobs, the library's lists and edits.
namespace vorlane_desktop::module_service::detail {

namespace {

using service::NoData;
using vorlane_host::Host;
using Text = std::string;

// The page size is set here and not by the panel, whose request carries only the job id and an
// offset.
constexpr std::uint32_t kDiagnosticsPerPage = 50;

// The paging request is passed whole to the desktop service, and its result, success or error,
// becomes the reply through pass_on. The next two handlers work in the same way.
Result<Json> list_jobs(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, api(call.args));
  return pass_on(call.desktop().jobs(request));
}
Result<Json> list_groups(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, api(call.args));
  return pass_on(call.desktop().groups(request));
}
Result<Json> list_dictionaries(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, api(call.args));
  return pass_on(call.desktop().dictionaries(request));
}

// Takes no notice of the call, so arguments sent with it are neither decoded nor rejected.
Result<Json> host_info(HostCall&) {
  return reply(host_info_data());
}

// Two failures are kept apart: arguments that do not decode end the call before the engine is
// asked, and an error from building the details is returned as it is. An unreadable package is not
// such an error; the builder answers with null entries.
Result<Json> dictionary_details(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, data<call_sync::DictionaryDetails>(call.args));
  VORLANE_ASSIGN_OR_RETURN(auto details, dictionary_details_data(call.engine(), request));
  return reply(details);
}

// The format list is built anew for each page. If the module named by the cursor has gone in
// between, paging still goes on, because the cursor is compared by order and need not be found.
Result<Json> list_import_formats(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto page, data<call_sync::Page>(call.args));
  VORLANE_ASSIGN_OR_RETURN(auto formats, import_formats(*call.host.manager()));
  return reply(import_formats_page(formats, page));
}

Result<Json> save_group(HostCall& call) {
  return forward<service::GroupRequest>(call, [](Host& engine, service::GroupRequest group) {
    // An empty result means the group is refused before the engine sees it. What gets saved is the
    // title returned here and not the one in the request, so the check and the stored text cannot
    // drift apart.
    const auto title = service::acceptable_group_title(group);
    // The error is wrapped as Result<void> explicitly because a lambda without a declared return
    // type needs the same type from both returns.
    if (!title) return Result<void>(std::unexpected(bad("invalid_group")));
    return engine.save_group(group.group_id, std::string(*title), group.dictionary_ids);
  });
}

// Each name also has a row in the permission table of host_permissions.cpp; a method added here
// needs one there, as method_permission gives nothing for an unknown name. The lambdas capture
// nothing and reach the engine only through the call. The type given to forward is the one the
// arguments are decoded to.
constexpr BranchEntry kBranches[] = {
    {"get_job",
     [](HostCall& call) {
       return forward<Text>(call, [](Host& engine, Text id) { return engine.job(std::move(id)); });
     }},
    {"list_jobs", list_jobs},
    {"job_diagnostics",
     [](HostCall& call) {
       return forward<call_sync::DiagnosticRequest>(
           call, [](Host& engine, call_sync::DiagnosticRequest request) {
             return engine.job_diagnostics(request.id, request.offset, kDiagnosticsPerPage);
           });
     }},
    {"host_info", host_info},
    {"list_groups", list_groups},
    {"list_dictionaries", list_dictionaries},
    {"dictionary_details", dictionary_details},
    {"list_import_formats", list_import_formats},
    {"retry_job",
     [](HostCall& call) {
       return forward<Text>(call,
                            [](Host& engine, Text id) { return engine.retry_job(std::move(id)); });
     }},
    {"cancel_job",
     [](HostCall& call) {
       return forward<Text>(call,
                            [](Host& engine, Text id) { return engine.cancel_job(std::move(id)); });
     }},
    {"clear_job_artifacts",
     [](HostCall& call) {
       return forward<Text>(
           call, [](Host& engine, Text id) { return engine.clear_job_artifacts(std::move(id)); });
     }},
    {"cleanup",
     [](HostCall& call) {
       // NoData stands for a method without arguments; the engine call receives nothing from the
       // panel.
       return forward<NoData>(call, [](Host& engine, NoData) { return engine.cleanup(); });
     }},
    {"save_group", save_group},
    {"remove_group",
     [](HostCall& call) {
       return forward<Text>(call, [](Host& engine, Text id) { return engine.remove_group(id); });
     }},
    {"rebuild_search",
     [](HostCall& call) {
       return forward<NoData>(call, [](Host& engine, NoData) { return engine.rebuild_search(); });
     }},
    {"edit_dictionary",
     [](HostCall& call) {
       return forward<call_sync::EditDictionary>(
           call, [](Host& engine, call_sync::EditDictionary edit) {
             return engine.edit_dictionary(edit.id, edit.title, edit.description);
           });
     }},
    {"remove_dictionary",
     [](HostCall& call) {
       return forward<Text>(call,
                            [](Host& engine, Text id) { return engine.remove_dictionary(id); });
     }},
    {"favorite_dictionary",
     [](HostCall& call) {
       return forward<call_sync::FavoriteDictionary>(
           call, [](Host& engine, call_sync::FavoriteDictionary favorite) {
             return engine.set_dictionary_favorite(favorite.id, favorite.enabled);
           });
     }},
};

}  // namespace

// The span refers to the static table above, so it stays valid for the life of the program and
// callers need not copy it.
std::span<const BranchEntry> library_branches() {
  return kBranches;
}

}  // namespace vorlane_desktop::module_service::detail
