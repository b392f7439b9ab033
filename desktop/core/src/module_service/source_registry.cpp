/*
 * Keeps a session's pending source between staging steps, and registers a finished selection with
 * the import engine. save_pending and take_pending share one slot under pending_source_mutex.
 * register_source_choice works out the file names and format, hands the selection, workspace and
 * fingerprints to the engine, then records the new id in the session under data_mutex and answers
 * with a JSON reply. Both ways of storing something in the session test for its closing while they
 * hold the lock.
 */
#include "vorlane_desktop/module_service/source_registry.hpp"

#include <mutex>
#include <utility>

#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::module_service::detail {

// What a panel learns of a staged source.
struct StagedReply {
  // Text made for showing, which may carry a member name after the path, so it is not meant to be
  // opened as a file.
  std::string display_path;
  std::vector<std::string> file_names;
  std::optional<std::string> format;  // "mdx", "dsl" or null
  std::string module_id;
  // The engine's id for the source, which is also its key in the session's sources.
  std::string selection_id;
};

}  // namespace vorlane_desktop::module_service::detail

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::module_service::detail::StagedReply> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::detail::StagedReply& value);
};

namespace {

using vorlane_desktop::module_service::detail::StagedReply;

// The strings are the JSON keys a panel reads; renaming a struct member does not change them.
constexpr auto kStagedReply = record_fields(
    "StagedReply", field("display_path", &StagedReply::display_path),
    field("file_names", &StagedReply::file_names), field("format", &StagedReply::format),
    field("module_id", &StagedReply::module_id), field("selection_id", &StagedReply::selection_id));

}  // namespace

void Codec<StagedReply>::write(JsonWriter& out, const StagedReply& value) {
  kStagedReply.write(out, value);
}

}  // namespace vorlane_model::json

namespace vorlane_desktop::module_service {

namespace {

using import_sources::PendingSource;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleId;

std::vector<std::string> file_names(const vorlane_model::import::SourceSelection& selection) {
  std::vector<std::string> names;
  auto add = [&names](const std::filesystem::path& path) {
    // A path that ends in a separator, such as dir/, has no file name and is left out, so the list
    // can be shorter than the selection.
    if (path.has_filename())
      names.push_back(vorlane_model::text::to_well_formed_utf8(path.filename().native()));
  };
  add(selection.main);
  for (const auto& attachment : selection.attachments) add(attachment);
  return names;
}

// The format the session sees for `module_id`: none for a module that is
// no import format of the session.
Result<std::optional<std::string>> format_of(ModuleUiService& host, const UiSession& session,
                                             const ModuleId& module_id) {
  VORLANE_ASSIGN_OR_RETURN(auto formats, source_formats(*host.manager(), session.module_ref().id));
  for (const auto& format : formats) {
    if (format.module_id != module_id) continue;
    // Tested before dsl, so a format with both flags is reported as "mdx"; one with neither flag
    // yields none.
    if (format.mdx) return std::optional<std::string>("mdx");
    if (format.dsl) return std::optional<std::string>("dsl");
    return std::optional<std::string>();
  }
  return std::optional<std::string>();
}

}  // namespace

Result<void> save_pending(UiSession& session, PendingSource pending) {
  // Dropped outside the lock: dropping removes a workspace.
  std::shared_ptr<PendingSource> replaced;
  {
    std::lock_guard lock(session.pending_source_mutex);
    // On refusal the slot stays as it was and the new source is dropped.
    if (session.closed.load(std::memory_order_acquire))
      return std::unexpected(bad("module_session_closed"));
    replaced =
        std::exchange(session.pending_source, std::make_shared<PendingSource>(std::move(pending)));
  }
  return {};
}

std::optional<PendingSource> take_pending(UiSession& session) {
  std::shared_ptr<PendingSource> taken;
  {
    std::lock_guard lock(session.pending_source_mutex);
    // The move empties the slot, so of two callers one gets the source and the other gets nothing.
    taken = std::move(session.pending_source);
  }
  if (!taken) return std::nullopt;
  return std::move(*taken);
}

Result<vorlane_model::json::Value> register_source_choice(ModuleUiService& host, UiSession& session,
                                                          StagedSource staged) {
  // Names and format are worked out before the selection is moved away, and a failure to find the
  // format leaves nothing registered in the engine.
  auto names = file_names(staged.selection);
  VORLANE_ASSIGN_OR_RETURN(auto format, format_of(host, session, staged.module_id));
  auto& engine = host.desktop().host();
  VORLANE_ASSIGN_OR_RETURN(
      auto selection_id,
      engine.register_import_source(std::move(staged.selection), std::move(staged.workspace),
                                    std::move(staged.fingerprints)));
  std::unique_lock lock(session.data_mutex);
  auto& sources = session.data.sources;
  // The registration above ran without the lock, so the session may have closed or filled up in
  // the meantime. The tests therefore share one lock with the insertion below, which keeps the
  // number of sources within kMaxSources.
  if (session.closed.load(std::memory_order_acquire) ||
      sources.size() >= SessionData::kMaxSources) {
    // Released first so that the engine is not called under the session's lock. Forgetting undoes
    // the registration, which would otherwise remain with no session holding its id.
    lock.unlock();
    engine.forget_source(selection_id);
    return std::unexpected(bad("source_selection_expired"));
  }
  // The map takes its own copy of the id, leaving the original free to be moved into the reply.
  sources.emplace(selection_id, staged.module_id);
  return reply(detail::StagedReply{std::move(staged.display), std::move(names), std::move(format),
                                   staged.module_id.str(), std::move(selection_id)});
}

// /d/x.zip with the member a.dsl gives "/d/x.zip › a.dsl"; without a member the path stands alone.
// Both parts are made well-formed UTF-8, because a file name may hold other bytes and the text
// goes into a JSON reply.
std::string source_display(const std::filesystem::path& path,
                           std::optional<std::string_view> member) {
  std::string text = vorlane_model::text::to_well_formed_utf8(path.native());
  if (member) {
    text += " › ";
    text += vorlane_model::text::to_well_formed_utf8(*member);
  }
  return text;
}

}  // namespace vorlane_desktop::module_service
