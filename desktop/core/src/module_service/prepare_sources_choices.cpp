/*
 * Builds the list of dictionaries that can be picked from a pending source's archives, then turns
 * one picked entry into a staged source ready to be registered. archive_choices fills
 * pending.choices with member name, importer and archive index; prepare_archive_choice takes a
 * position in that list as its id, so the list must be built first, and building it again can
 * change what an earlier id means. An MDX choice is copied out of its archive, while a DSL choice
 * keeps the archive whole and pins it into a new import workspace. The staged result owns that
 * workspace.
 */
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/prepare_sources.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/folders.hpp"

// The dictionaries inside re-packed archives, and the staging of the one a
// panel picks among them.
namespace vorlane_desktop::module_service {

namespace {

using import_sources::ArchiveChoice;
using import_sources::PendingSource;
using import_sources::PreparedArchive;
using vorlane_model::error::Result;
using Path = std::filesystem::path;
using Names = std::vector<std::string>;

// archive_choices skips a format that fails this test, so such a format adds no entry to the list.
bool chooses_members(const ImportFormat& format) {
  return format.module_id.str() == kDslImporter || format.module_id.str() == kMdxImporter;
}

// What the DSL importer lists of the archive when it inspects it, in a
// workspace of its own that goes right after; none when it cannot.
Result<std::optional<Names>> inspected(ModuleUiService& host, const UiSession& session,
                                       const ImportFormat& format, const Path& archive,
                                       const PendingSource& pending) {
  VORLANE_ASSIGN_OR_RETURN(auto binding, current_import_binding(*host.manager(), format.module_id,
                                                                kImportDslCapability));
  auto& engine = host.desktop().host();
  VORLANE_ASSIGN_OR_RETURN(auto workspace, engine.import_workspace());
  const Path scratch = workspace.path() / "inspect";
  VORLANE_TRY(vorlane_model::fs::create_folders(scratch));
  vorlane_model::import::SourceSelection selection;
  selection.main = archive;
  selection.scratch_dir = scratch;
  // An encoding recorded with the pending source wins; without one the automatic choice is passed.
  vorlane_model::import::ImportOptions options{
      pending.archive_encoding.value_or(vorlane_model::import::EncodingChoice::automatic())};
  return engine.inspect_import_archive(vorlane_module_contracts::manifest::ImportBinding{binding},
                                       selection, options, session.cancel);
}

// The archive's members that `format` would read; several DSL members only
// as far as the importer lists them.
Result<Names> member_choices(ModuleUiService& host, const UiSession& session,
                             const ImportFormat& format, const PreparedArchive& archive,
                             const PendingSource& pending) {
  Names names;
  std::ranges::copy_if(archive.names, std::back_inserter(names),
                       [&](const std::string& name) { return format.matches(name); });
  // Inspecting needs a workspace and an engine call, so it runs only when the DSL importer has two
  // or more matches to sort out. Zero or one match, or an MDX format, returns the names as
  // matched.
  if (names.size() < 2 || format.module_id.str() != kDslImporter) return names;
  VORLANE_ASSIGN_OR_RETURN(auto listed,
                           inspected(host, session, format, pending.paths[archive.index], pending));
  // Without a listing this archive offers no choices for the format, and archive_choices goes on
  // with the next pair. An error from the inspection, by contrast, ends the whole listing.
  if (!listed) return Names{};
  // The order of archive.names is kept: matches a, b, c with a listing of c, a leave a, c.
  std::erase_if(names, [&](const std::string& name) {
    return std::ranges::find(*listed, name) == listed->end();
  });
  return names;
}

// The MDX chosen inside an archive, copied out of it with the archive's
// other (non-MDX) members as its companions.
Result<import_sources::mdx::StagedMdx> stage_mdx_choice(const UiSession& session,
                                                        const PendingSource& pending,
                                                        const ArchiveChoice& choice,
                                                        const std::vector<Path>& attachments,
                                                        const Path& workspace) {
  // A choice carries only its archive's index, so the recorded member names are looked up again.
  // An index with no record is refused before anything is copied.
  const auto* recorded = pending.archive_names(choice.index);
  if (recorded == nullptr) return std::unexpected(bad("invalid_source"));
  Names names;
  // The other MDX members are left out so that the copy holds one dictionary: of a.mdx, b.mdx and
  // a.mdd, choosing a.mdx passes on a.mdx and a.mdd.
  std::ranges::copy_if(*recorded, std::back_inserter(names), [&](const std::string& name) {
    return name == choice.name || !import_sources::mdx::has_extension(name, "mdx");
  });
  return import_sources::mdx::prepare(pending.paths[choice.index], attachments, names, workspace,
                                      session.closed);
}

// Compares whole path components rather than text, so /w/ab is not inside /w/a. The folder must
// run out first with at least one component of the path left over, so a folder is not inside
// itself.
bool inside(const Path& path, const Path& folder) {
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end() && rest != path.end();
}

// The archive, and every attachment staged in the pending source's own
// workspace, placed into the choice's workspace, so the choice outlives it.
Result<void> pin_choice(const UiSession& session, const PendingSource& pending,
                        const ArchiveChoice& choice, StagedSource& staged, const Path& workspace) {
  // A failure from here on leaves `staged` partly rewritten; prepare_archive_choice then returns
  // the error and drops it.
  VORLANE_ASSIGN_OR_RETURN(
      staged.selection.main,
      import_sources::pin_archive_file(pending.paths[choice.index], workspace, session.closed));
  for (auto& attachment : staged.selection.attachments) {
    // Only files in the pending source's workspace would vanish with it. Attachments from
    // elsewhere keep their own path, and without a pending workspace all of them do.
    if (!pending.workspace || !inside(attachment, pending.workspace->path())) continue;
    VORLANE_ASSIGN_OR_RETURN(
        attachment, import_sources::pin_archive_file(attachment, workspace, session.closed));
  }
  // The count includes the choice itself, so 1 means the archive offers this importer a single
  // dictionary and archive_member stays unset. With a.dsl and b.dsl in archive 0 it is 2, and the
  // member is named. Entries for the other importer or from another archive do not count.
  const auto same_archive = std::ranges::count_if(pending.choices, [&](const ArchiveChoice& other) {
    return other.index == choice.index && other.module_id == choice.module_id;
  });
  if (same_archive >= 2) staged.selection.archive_member = choice.name;
  return {};
}

}  // namespace

// The list is ordered by archive, then by format as given in `formats`, then by member, and that
// position is the id a panel sends back. An error leaves the entries added so far in
// pending.choices.
Result<void> archive_choices(ModuleUiService& host, const UiSession& session,
                             PendingSource& pending, std::span<const ImportFormat> formats) {
  pending.choices.clear();
  for (const auto& archive : pending.archives) {
    for (const auto& format : formats) {
      if (!chooses_members(format)) continue;
      VORLANE_ASSIGN_OR_RETURN(auto names, member_choices(host, session, format, archive, pending));
      for (auto& name : names) {
        // Tested before the push, so exactly kMaxArchiveChoices entries fit; one more fails the
        // whole listing instead of cutting it short.
        if (pending.choices.size() >= kMaxArchiveChoices)
          return std::unexpected(bad("archive_limit"));
        pending.choices.push_back({std::move(name), format.module_id, archive.index});
      }
    }
  }
  return {};
}

Result<StagedSource> prepare_archive_choice(ModuleUiService& host, const UiSession& session,
                                            PendingSource& pending, std::uint64_t id) {
  if (id >= pending.choices.size()) return std::unexpected(bad("invalid_source"));
  // A reference into pending.choices, so the list must not change until this function returns.
  const ArchiveChoice& choice = pending.choices[id];
  VORLANE_ASSIGN_OR_RETURN(auto workspace, host.desktop().host().import_workspace());
  StagedSource staged{choice.module_id, {}, {}, {}, {}};
  // Set before the branch because both ways start from it: the MDX copy reads these paths, and
  // pin_choice rewrites some of them.
  staged.selection.attachments = pending.paths_besides(choice.index);
  if (choice.module_id.str() == kMdxImporter) {
    VORLANE_ASSIGN_OR_RETURN(
        auto copied,
        stage_mdx_choice(session, pending, choice, staged.selection.attachments, workspace.path()));
    // Replaces the whole selection, including the attachments set above, which have served as
    // input to the copy by now.
    staged.selection = std::move(copied.selection);
    staged.fingerprints = std::move(copied.fingerprints);
  } else {
    VORLANE_TRY(pin_choice(session, pending, choice, staged, workspace.path()));
  }
  // Built from the original path, not from the copy in the workspace, so the panel shows the file
  // the source came from.
  staged.display = source_display(pending.originals[choice.index], choice.name);
  // Moved in only after the staging steps have used its path. A return before this point drops the
  // workspace together with whatever was staged in it.
  staged.workspace = std::move(workspace);
  return staged;
}

}  // namespace vorlane_desktop::module_service
