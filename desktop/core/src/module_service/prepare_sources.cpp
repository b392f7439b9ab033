/*
 * Stages a pending source: checks its paths, re-packs its ZIP archives, finds the single file that
 * a format of the session matches and registers it. prepare_sources drives the steps and may stop
 * to ask the panel for a password or for one of several dictionaries. It then saves the
 * PendingSource in the session and returns the prompt as its reply. That object carries the
 * progress between calls, so a password request resumes at the archive that asked instead of
 * starting over.
 */
#include "vorlane_desktop/module_service/prepare_sources.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/wipe.hpp"

// The prompts a staging answers with while it waits on the panel.
namespace vorlane_desktop::module_service::detail {

// status tells the panel which prompt this is. It stands last so that password_prompt can set the
// two members before it by position and leave the default alone.
struct PasswordPrompt {
  std::uint8_t attempts_left = 0;
  std::string file_name;
  std::string status = "password";
};

// The id is the item's position in pending.choices, so it has meaning only for the pending source
// saved along with the prompt.
struct ChoiceItem {
  std::size_t id = 0;
  std::string name;
};

struct ChoicePrompt {
  std::vector<ChoiceItem> items;
  std::string status = "archive_dictionaries";
};

}  // namespace vorlane_desktop::module_service::detail

namespace vorlane_model::json {

namespace prompts = vorlane_desktop::module_service::detail;

// The three specializations must be declared before the code below first uses them. They have only
// write, since prompts are sent and not read back.
template <>
struct Codec<prompts::PasswordPrompt> {
  static void write(JsonWriter& out, const prompts::PasswordPrompt& value);
};
template <>
struct Codec<prompts::ChoiceItem> {
  static void write(JsonWriter& out, const prompts::ChoiceItem& value);
};
template <>
struct Codec<prompts::ChoicePrompt> {
  static void write(JsonWriter& out, const prompts::ChoicePrompt& value);
};

namespace {

constexpr auto kPasswordPrompt =
    record_fields("PasswordPrompt", field("attempts_left", &prompts::PasswordPrompt::attempts_left),
                  field("file_name", &prompts::PasswordPrompt::file_name),
                  field("status", &prompts::PasswordPrompt::status));
constexpr auto kChoiceItem = record_fields("ChoiceItem", field("id", &prompts::ChoiceItem::id),
                                           field("name", &prompts::ChoiceItem::name));
constexpr auto kChoicePrompt =
    record_fields("ChoicePrompt", field("items", &prompts::ChoicePrompt::items),
                  field("status", &prompts::ChoicePrompt::status));

}  // namespace

void Codec<prompts::PasswordPrompt>::write(JsonWriter& out, const prompts::PasswordPrompt& value) {
  kPasswordPrompt.write(out, value);
}
void Codec<prompts::ChoiceItem>::write(JsonWriter& out, const prompts::ChoiceItem& value) {
  kChoiceItem.write(out, value);
}
void Codec<prompts::ChoicePrompt>::write(JsonWriter& out, const prompts::ChoicePrompt& value) {
  kChoicePrompt.write(out, value);
}

}  // namespace vorlane_model::json

namespace vorlane_desktop::module_service {

namespace {

using import_sources::PendingSource;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleId;
using Json = vorlane_model::json::Value;
using Path = std::filesystem::path;

// One dictionary of the set and the importer that would read it.
struct Candidate {
  // Position in pending.paths. It also fits pending.originals, because a re-packed archive
  // replaces its path in place and the order never changes.
  std::size_t index = 0;
  ModuleId module_id;
};

// The password is kept only as long as its one attempt needs it.
void wipe(std::optional<std::string>& password) {
  // The characters are overwritten before reset, which by itself would release them unerased. An
  // empty optional is left alone, so a repeated call does no harm.
  if (!password) return;
  vorlane_model::text::wipe(*password);
  password.reset();
}

// Wipes on every way out of the scope, the early returns inside the macros included. It refers to
// the optional itself and so acts on what that holds at the end, which is nothing if the password
// was taken out before.
class Wiped {
 public:
  explicit Wiped(std::optional<std::string>& password) : password_(password) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { wipe(password_); }

 private:
  std::optional<std::string>& password_;
};

// Gives the panel the last component only, "dict.zip" for "/data/dict.zip". A native file name
// need not be valid Unicode, while JSON text has to be.
std::string file_name_text(const Path& path) {
  return vorlane_model::text::to_well_formed_utf8(path.filename().native());
}

vorlane_host::Host& engine_of(ModuleUiService& host) {
  return host.desktop().host();
}

Result<void> check_paths(const std::vector<Path>& paths) {
  if (paths.empty() || paths.size() > kMaxSourcePaths)
    return std::unexpected(bad("invalid_source"));
  for (const auto& path : paths) {
    // A relative path would depend on the current directory of the process.
    if (!path.is_absolute()) return std::unexpected(bad("invalid_source"));
  }
  return {};
}

// Before any refusal the panel sees the full kPasswordAttempts, after one refusal one less.
// refused_password calls this only below the limit, so the number shown is at least 1.
Result<Json> password_prompt(const PendingSource& pending, const Path& archive) {
  return reply(detail::PasswordPrompt{
      static_cast<std::uint8_t>(kPasswordAttempts - pending.attempts), file_name_text(archive)});
}

// A refused password counts; a missing one (the first prompt) does not.
Result<std::optional<Json>> refused_password(PendingSource& pending, const Path& archive,
                                             bool password_given) {
  if (password_given) ++pending.attempts;
  // This error leaves prepare_sources before the source is saved, so after the last attempt the
  // user has to select the files again.
  if (pending.attempts >= kPasswordAttempts)
    return std::unexpected(
        AppError("archive_password_exhausted", "Неверный пароль ZIP после трёх попыток."));
  VORLANE_ASSIGN_OR_RETURN(auto prompt, password_prompt(pending, archive));
  return std::optional<Json>(std::move(prompt));
}

// Re-packs the archive at `index`; a prompt when it needs a password.
Result<std::optional<Json>> prepare_archive(ModuleUiService& host, const UiSession& session,
                                            PendingSource& pending, std::size_t index,
                                            std::optional<std::string>& password) {
  VORLANE_ASSIGN_OR_RETURN(auto workspace, pending.ensure_workspace(engine_of(host)));
  // Takes the password out of the caller's optional, so it serves one archive only: if this one
  // opens and a later one is encrypted too, that one prompts afresh.
  std::optional<std::string> attempt = std::exchange(password, std::nullopt);
  Wiped wiped(attempt);
  const Path& archive = pending.paths[index];
  auto prepared = import_sources::prepare_zip(archive, workspace, index, attempt, session.closed);
  if (!prepared) {
    const auto& code = prepared.error().code;
    // attempt still holds its value here, since Wiped empties it only on leaving the scope;
    // refused_password needs to know whether a password was given.
    if (code == "archive_password_invalid" || code == "archive_password_required")
      return refused_password(pending, archive, attempt.has_value());
    return std::unexpected(std::move(prepared).error());
  }
  // archive refers to this element, so from here on it names the re-packed file. The display name
  // is taken from pending.originals instead.
  pending.paths[index] = std::move(prepared->path);
  // This entry is also what marks the index as a prepared archive for the candidate search.
  pending.archives.push_back({index, std::move(prepared->names)});
  // Attempts count per archive, so the next encrypted one starts with the full number.
  pending.attempts = 0;
  return std::optional<Json>();
}

// Every archive from the resume position on; stops at the first one that
// asks for a password, leaving the resume position there.
Result<std::optional<Json>> zip_step(ModuleUiService& host, const UiSession& session,
                                     PendingSource& pending, std::optional<std::string>& password) {
  // With a.mdx, b.zip and c.zip, starting at 0 and b encrypted, a is skipped and the prompt is
  // returned with next at 1. The call that brings the password goes on at b, and then c.
  for (; pending.next < pending.paths.size(); ++pending.next) {
    VORLANE_ASSIGN_OR_RETURN(auto archive, import_sources::is_zip(pending.paths[pending.next]));
    if (!archive) continue;
    VORLANE_ASSIGN_OR_RETURN(auto prompt,
                             prepare_archive(host, session, pending, pending.next, password));
    if (prompt) return prompt;
  }
  return std::optional<Json>();
}

bool prepared_archive(const PendingSource& pending, std::size_t index) {
  return pending.archive_names(index) != nullptr;
}

std::vector<Candidate> plain_candidates(const PendingSource& pending,
                                        std::span<const ImportFormat> formats) {
  std::vector<Candidate> found;
  for (std::size_t index = 0; index < pending.paths.size(); ++index) {
    // A prepared archive is judged by its member names in archive_candidates, not by its own file
    // name.
    if (prepared_archive(pending, index)) continue;
    const auto name = pending.paths[index].filename().native();
    for (const auto& format : formats) {
      // One file may count twice: a name matched by two formats gives two candidates, which
      // the_candidate refuses.
      if (format.matches(name)) found.push_back({index, format.module_id});
    }
  }
  return found;
}

std::vector<Candidate> archive_candidates(const PendingSource& pending,
                                          std::span<const ImportFormat> formats) {
  std::vector<Candidate> found;
  for (const auto& archive : pending.archives) {
    for (const auto& format : formats) {
      // Counts an archive once per format, however many members match: three matching members and
      // one format give one candidate, not three.
      if (std::ranges::any_of(archive.names,
                              [&](const std::string& name) { return format.matches(name); }))
        found.push_back({archive.index, format.module_id});
    }
  }
  return found;
}

Result<Json> choice_prompt(const PendingSource& pending) {
  detail::ChoicePrompt prompt;
  for (std::size_t id = 0; id < pending.choices.size(); ++id)
    prompt.items.push_back({id, pending.choices[id].name});
  VORLANE_ASSIGN_OR_RETURN(auto value, reply(prompt));
  // Measures the finished reply, since that is what has to fit the frame. A list too long is
  // refused whole rather than cut short.
  if (compact_size(value) > kMaxFrameBytes) return std::unexpected(bad("archive_limit"));
  return value;
}

// The one dictionary of the set and its importer.
Result<Candidate> the_candidate(const PendingSource& pending,
                                std::span<const ImportFormat> formats) {
  auto candidates = plain_candidates(pending, formats);
  // Archives are considered only when no plain file matches. One matching file beside a ZIP is
  // thus a single candidate, and the ZIP becomes an attachment.
  if (candidates.empty()) candidates = archive_candidates(pending, formats);
  // None and several are the same error, as both leave the choice to the user.
  if (candidates.size() != 1)
    return std::unexpected(
        AppError("importer_selection_required",
                 "Выберите один словарь поддерживаемого формата и связанные файлы"));
  return std::move(candidates.front());
}

// The candidate's file as the main one, every other path attached.
StagedSource staged_of(PendingSource& pending, Candidate candidate) {
  // selection and display are filled in below, fingerprints and workspace by stage_candidate.
  StagedSource staged{std::move(candidate.module_id), {}, {}, {}, {}};
  staged.selection.main = pending.paths[candidate.index];
  staged.selection.attachments = pending.paths_besides(candidate.index);
  std::optional<std::string_view> member;
  // With two or more choices prepare_sources has already returned a prompt, so front is the single
  // one found. member only views its name, so pending must stay unchanged until source_display has
  // run.
  if (!pending.choices.empty()) member = pending.choices.front().name;
  staged.display = source_display(pending.originals[candidate.index], member);
  return staged;
}

// nullopt stands for a plain file, which keeps it apart from an archive whose list of names is
// empty.
std::optional<std::vector<std::string>> names_of(const PendingSource& pending, std::size_t index) {
  const auto* names = pending.archive_names(index);
  if (names == nullptr) return std::nullopt;
  return *names;
}

// An MDX is copied with its companions into the workspace and
// fingerprinted; any other source is imported where it lies.
Result<Json> stage_candidate(ModuleUiService& host, UiSession& session, PendingSource& pending,
                             Candidate candidate) {
  const auto names = names_of(pending, candidate.index);
  // Worked out before staged_of, which moves the module id out of the candidate.
  const bool mdx = candidate.module_id.str() == kMdxImporter;
  StagedSource staged = staged_of(pending, std::move(candidate));
  if (mdx) {
    VORLANE_ASSIGN_OR_RETURN(auto workspace, pending.ensure_workspace(engine_of(host)));
    VORLANE_ASSIGN_OR_RETURN(auto copied, import_sources::mdx::prepare(
                                              staged.selection.main, staged.selection.attachments,
                                              names, workspace, session.closed));
    staged.selection = std::move(copied.selection);
    staged.fingerprints = std::move(copied.fingerprints);
  }
  // Done after the copying, which still needs the workspace in pending. The staged files may lie
  // in it, so it has to live on with the staged source; it stays empty when no step needed one.
  staged.workspace = std::move(pending.workspace);
  return register_source_choice(host, session, std::move(staged));
}

}  // namespace

Result<std::vector<ImportFormat>> session_formats(ModuleUiService& host, const UiSession& session,
                                                  const std::optional<ModuleId>& module_id) {
  VORLANE_ASSIGN_OR_RETURN(auto formats, source_formats(*host.manager(), session.module_ref().id));
  // An id that the session's module does not offer empties the list and ends in
  // capability_unavailable, so callers can count on at least one format.
  if (module_id) {
    std::erase_if(formats,
                  [&](const ImportFormat& format) { return format.module_id != *module_id; });
  }
  if (formats.empty()) return std::unexpected(bad("capability_unavailable"));
  return formats;
}

Result<Json> prepare_sources(ModuleUiService& host, const std::shared_ptr<UiSession>& session,
                             PendingSource pending, std::optional<std::string> password) {
  // Covers a password that no archive asked for, and the early returns before zip_step.
  Wiped wiped(password);
  VORLANE_TRY(check_paths(pending.paths));
  // A prompt the panel left unanswered ends here.
  (void)take_pending(*session);
  VORLANE_ASSIGN_OR_RETURN(auto formats, session_formats(host, *session, pending.module_id));
  VORLANE_ASSIGN_OR_RETURN(auto prompt, zip_step(host, *session, pending, password));
  // Asked after the slow archive work and before anything is stored, so a session closed in the
  // meantime receives neither a pending source nor a staged one.
  if (session->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  if (prompt) {
    // The source is saved before the prompt goes out; without it the panel's answer would find
    // nothing to resume.
    VORLANE_TRY(save_pending(*session, std::move(pending)));
    return std::move(*prompt);
  }
  // A plain match makes the archive's contents irrelevant to the choice. Without an encoding no
  // list is made, and the_candidate decides from the member names alone.
  if (plain_candidates(pending, formats).empty() && pending.archive_encoding) {
    VORLANE_TRY(archive_choices(host, *session, pending, formats));
    // A single choice needs no question: staging goes on, and staged_of uses its name for the
    // display.
    if (pending.choices.size() >= 2) {
      // Built first, because saving moves pending away together with its choices.
      VORLANE_ASSIGN_OR_RETURN(auto choices, choice_prompt(pending));
      VORLANE_TRY(save_pending(*session, std::move(pending)));
      return choices;
    }
  }
  VORLANE_ASSIGN_OR_RETURN(auto candidate, the_candidate(pending, formats));
  return stage_candidate(host, *session, pending, std::move(candidate));
}

}  // namespace vorlane_desktop::module_service
