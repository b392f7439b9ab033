/*
 * Gathers an MDX dictionary and its companions into a staging folder and returns their
 * fingerprints in a fixed order. A plan is made first, from the main file's folder or from an
 * archive's names, and attachments are added to it; copying starts only when it is complete. Each
 * input is then checked, claims its name, is copied and gets a sort key. One Staging record
 * carries the names, volumes and bytes used so far, so duplicates and limits are judged across the
 * whole selection. The first error ends the preparation.
 */
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/legal_names.hpp"
#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "zip_archive.hpp"

namespace vorlane_desktop::import_sources::mdx {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::SourceFingerprint;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

AppError selection_required() {
  return {"importer_selection_required", "Выберите один MDX и связанные файлы MDD или CSS"};
}
AppError not_regular() {
  return {"unsafe_resource_path", "MDX и его спутники должны быть обычными файлами"};
}
AppError changed_on_disk() {
  return {"source_changed", "Исходный файл изменился при подготовке импорта"};
}

// One file to be copied: a file on disk (its path) or an entry of the
// re-packed archive (its name).
struct Input {
  stdfs::path path;
  // Decides how `path` is read: as an entry name to look up in the archive, or as a file to open
  // on disk.
  bool in_archive = false;
  bool is_main = false;
};

// What is to be staged, before anything is copied.
struct Plan {
  // Stays open from planning until the last entry is copied. A plan made from a disk folder leaves
  // it unopened.
  detail::ZipArchive archive;
  std::string lower_stem;
  std::vector<Input> inputs;
};

// The order of the copies: the .mdx, the MDD volumes by number (other .mdd
// files after them), then the rest; ties by path.
struct OrderKey {
  int kind = 0;
  std::uint64_t volume = 0;
  stdfs::path path;
  friend bool operator<(const OrderKey& a, const OrderKey& b) {
    return std::tie(a.kind, a.volume) < std::tie(b.kind, b.volume) ||
           (std::tie(a.kind, a.volume) == std::tie(b.kind, b.volume) && a.path < b.path);
  }
};

// What the inputs staged so far have used up.
struct Staging {
  const stdfs::path folder;
  // `plan` and `closed` are references, so both must outlive this record.
  const Plan& plan;
  const std::atomic<bool>& closed;
  // Filled by disk files only; archive entries are kept apart by their names and volumes alone.
  std::set<stdfs::path> canonical = {};
  std::set<std::uint64_t> volumes = {};
  std::set<std::string> names = {};
  std::uint64_t total = 0;
  std::vector<std::pair<OrderKey, SourceFingerprint>> kept = {};
};

// A stem that is not valid UTF-8 cannot be lower-cased and is refused as a wrong selection.
Result<std::string> lower_stem_of(const stdfs::path& name) {
  auto lower = lower_case(name.stem().string());
  if (!lower) return std::unexpected(selection_required());
  return std::move(*lower);
}

// In an archive, a style sheet of any name counts if it lies beside the .mdx. For "d/words.mdx",
// both "d/words.1.mdd" and "d/other.css" belong, but "css/words.css" does not.
bool same_folder_companion(const stdfs::path& name, const stdfs::path& mdx,
                           std::string_view lower_stem) {
  return name.parent_path() == mdx.parent_path() &&
         (is_volume(name, lower_stem) || has_extension(name, "css"));
}

Result<Plan> plan_archive(const stdfs::path& main, const std::vector<std::string>& names) {
  auto is_mdx = [](const std::string& name) { return has_extension(name, "mdx"); };
  // Counted over the whole archive, so a second .mdx in another folder is refused too.
  if (std::ranges::count_if(names, is_mdx) != 1) return std::unexpected(selection_required());
  const stdfs::path mdx = *std::ranges::find_if(names, is_mdx);
  Plan plan;
  // `main` is the archive's own path here; the dictionary is the entry named by `mdx`.
  VORLANE_ASSIGN_OR_RETURN(plan.archive, detail::open_zip(main));
  VORLANE_ASSIGN_OR_RETURN(plan.lower_stem, lower_stem_of(mdx.filename()));
  plan.inputs.push_back({mdx, true, true});
  for (const auto& name : names) {
    if (same_folder_companion(name, mdx, plan.lower_stem)) plan.inputs.push_back({name, true});
  }
  return plan;
}

// A style sheet of the stem or a volume of it, as a regular file; folders
// and links of such names are passed over.
Result<bool> folder_companion(const stdfs::path& path, std::string_view lower_stem) {
  // lower_case answers none for invalid UTF-8, and none never equals a stem, so such a name simply
  // does not match.
  const bool own_style =
      has_extension(path, "css") && lower_case(path.stem().string()) == lower_stem;
  if (!own_style && !is_volume(path, lower_stem)) return false;
  // Asked only once the name fits, so an unrelated neighbour whose kind cannot be read does not
  // stop the import.
  VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, fs::entry_kind(path));
  return kind == fs::EntryKind::regular;
}

Result<Plan> plan_folder(const stdfs::path& main, const std::atomic<bool>& closed) {
  Plan plan;
  VORLANE_ASSIGN_OR_RETURN(plan.lower_stem, lower_stem_of(main.filename()));
  const stdfs::path parent = main.parent_path();
  // A bare file name has no parent, and a root folder is its own parent; neither leaves a folder
  // to list.
  if (!main.has_parent_path() || parent == main) return std::unexpected(selection_required());
  // Goes in before the listing, which adds only .mdd and .css files and so cannot bring the .mdx
  // in again.
  plan.inputs.push_back({main, false, true});
  VORLANE_ASSIGN_OR_RETURN(auto listing, fs::list_folder(parent));
  for (const auto& entry : listing) {
    VORLANE_TRY(detail::still_open(closed));
    const stdfs::path candidate = parent / entry.name;
    VORLANE_ASSIGN_OR_RETURN(bool companion, folder_companion(candidate, plan.lower_stem));
    if (companion) plan.inputs.push_back({candidate});
  }
  return plan;
}

Result<void> add_attachments(Plan& plan, std::span<const stdfs::path> attachments) {
  for (const auto& attachment : attachments) {
    // The extension is enough at this point; check_disk makes sure later that it is a regular
    // file.
    if (has_extension(attachment, "mdd") || has_extension(attachment, "css")) {
      plan.inputs.push_back({attachment});
      continue;
    }
    VORLANE_ASSIGN_OR_RETURN(fs::EntryKind kind, fs::entry_kind(attachment));
    // A path that is gone is reported as such, not as a wrong choice of file.
    if (kind == fs::EntryKind::missing) return std::unexpected(AppError::from_errno(ENOENT));
    // A resource folder chosen beside the dictionary is not staged.
    if (kind != fs::EntryKind::folder) return std::unexpected(selection_required());
  }
  return {};
}

Result<void> count_bytes(Staging& staging, std::uint64_t bytes) {
  // `total` never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and 70
  // used, 30 more bytes pass and 31 are refused.
  if (bytes > kMaxSourceBytes - staging.total) {
    return std::unexpected(detail::limit_exceeded());
  }
  staging.total += bytes;
  return {};
}

Result<SourceFingerprint> copy_entry(Staging& staging, const std::string& name,
                                     const stdfs::path& target) {
  zip_t* archive = staging.plan.archive.get();
  if (!legal_zip_name(name) || archive == nullptr) return std::unexpected(selection_required());
  // Without flags the lookup is exact, case included. A missing name gives a negative index, which
  // is tested before the index is used.
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The entry must state its size, which serves both as its share of the byte limit and as the
  // exact length that copy() demands.
  if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0 || name.ends_with('/') ||
      detail::is_link_entry(archive, static_cast<zip_uint64_t>(index))) {
    return std::unexpected(selection_required());
  }
  zip_file_t* opened = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (opened == nullptr) {
    return std::unexpected(detail::zip_error(zip_error_code_zip(zip_get_error(archive))));
  }
  // Wrapped before count_bytes, the first step after opening that can return early.
  detail::ZipEntryFile entry(opened);
  VORLANE_TRY(count_bytes(staging, stat.size));
  return copy(entry.get(), target, stat.size, staging.closed);
}

// Inode numbers are unique only within one device, so both are compared.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
bool same_time(const struct stat& a, const struct stat& b) {
  // Nanoseconds are compared as well, so a rewrite within the same second can still be noticed.
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The file checked by name is the one opened, without following a link,
// and still the same file of the same length and time once copied.
Result<SourceFingerprint> copy_disk(Staging& staging, const stdfs::path& path,
                                    const struct stat& checked, const stdfs::path& target) {
  fs::step("staging.mdx.opening");
  VORLANE_ASSIGN_OR_RETURN(fs::RegularFile file,
                           fs::open_regular_no_follow(path, {not_regular(), not_regular()}));
  VORLANE_ASSIGN_OR_RETURN(struct stat opened,
                           fs::as_result(fs::file_system().fstat(file.fd.get())));
  // The name may have come to stand for another file between the lstat in check_disk and this
  // opening.
  if (!same_file(opened, checked)) return std::unexpected(changed_on_disk());
  fs::step("staging.mdx.opened");
  const auto length = static_cast<std::uint64_t>(opened.st_size);
  // Charged before copying, so a file over the remaining limit is refused without being read.
  VORLANE_TRY(count_bytes(staging, length));
  VORLANE_ASSIGN_OR_RETURN(SourceFingerprint copied,
                           copy(file.fd.get(), target, length, staging.closed));
  // Asked by path rather than by descriptor: fstat would keep describing the opened file even
  // after another had taken its name.
  VORLANE_ASSIGN_OR_RETURN(struct stat after, fs::as_result(fs::file_system().lstat(path)));
  if (!S_ISREG(after.st_mode) || !same_file(after, opened) ||
      static_cast<std::uint64_t>(after.st_size) != length || !same_time(after, opened)) {
    return std::unexpected(changed_on_disk());
  }
  return copied;
}

// A file on disk: a regular file by its own metadata, staged once however
// often it was offered. Answers false for one already staged.
Result<std::optional<struct stat>> check_disk(Staging& staging, const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(struct stat checked, fs::as_result(fs::file_system().lstat(path)));
  // lstat describes a link itself, so a symbolic link is refused here instead of being followed.
  if (!S_ISREG(checked.st_mode)) return std::unexpected(not_regular());
  VORLANE_ASSIGN_OR_RETURN(stdfs::path canonical, fs::canonical_path(path));
  // A companion found in the folder and also chosen as an attachment ends here the second time,
  // without an error.
  if (!staging.canonical.insert(std::move(canonical)).second) return std::nullopt;
  return checked;
}

// The names' rules: legal, one file per volume number and per lower-cased
// name, at most 256 files.
Result<std::optional<std::uint64_t>> claim_name(Staging& staging, const std::string& name) {
  const auto volume = is_volume(name, staging.plan.lower_stem);
  // The number is claimed, not the spelling: "words.1.mdd" and "words.01.mdd" both claim volume 1,
  // and the second is refused.
  if (volume && !staging.volumes.insert(*volume).second) {
    return vorlane_model::error::fail("mdx_duplicate_volume",
                                      "Выбрано несколько файлов одного тома MDD");
  }
  // A name that is not valid UTF-8 is claimed byte for byte.
  if (!staging.names.insert(lower_case(name).value_or(name)).second) {
    return vorlane_model::error::fail("mdx_duplicate_file",
                                      "У файлов MDX и его спутников повторяются имена");
  }
  // `kept` holds the finished inputs without this one, so reaching the maximum already refuses it.
  if (staging.kept.size() >= kMaxStagedFiles) {
    return std::unexpected(detail::limit_exceeded());
  }
  return volume;
}

OrderKey order_key(const Input& input, const std::optional<std::uint64_t>& volume,
                   const stdfs::path& target) {
  if (input.is_main) return {0, 0, target};
  const stdfs::path name = target.filename();
  // For the stem "words", "words.mdd" sorts as (1, 0) and "words.2.mdd" as (1, 2). An attached
  // "extra.mdd" has no number and takes the largest value, which puts it after them.
  if (has_extension(name, "mdd")) return {1, volume.value_or(UINT64_MAX), target};
  return {2, 0, target};
}

Result<void> stage(Staging& staging, const Input& input) {
  VORLANE_TRY(detail::still_open(staging.closed));
  const std::string name = input.path.filename().string();
  if (!legal_file_name(name)) return std::unexpected(selection_required());
  std::optional<struct stat> checked;
  // This has to come before claim_name. A file offered twice is dropped quietly here, but would
  // otherwise collide with its own name and end as a duplicate.
  if (!input.in_archive) {
    VORLANE_ASSIGN_OR_RETURN(checked, check_disk(staging, input.path));
    if (!checked) return {};
  }
  VORLANE_ASSIGN_OR_RETURN(auto volume, claim_name(staging, name));
  // Only the last part of the path is used, so files from different folders all land directly in
  // the staging folder.
  const stdfs::path target = staging.folder / name;
  // `checked` holds a value whenever the disk branch is taken, because an empty one has already
  // returned above.
  auto copied = input.in_archive ? copy_entry(staging, input.path.string(), target)
                                 : copy_disk(staging, input.path, *checked, target);
  if (!copied) return std::unexpected(std::move(copied).error());
  fs::step("staging.mdx.copied");
  staging.kept.emplace_back(order_key(input, volume, target), std::move(*copied));
  return {};
}

StagedMdx in_order(std::vector<std::pair<OrderKey, SourceFingerprint>> kept) {
  // The keys are distinct (each ends in its own copy's path), so a plain sort
  // gives the one order.
  std::ranges::sort(kept, [](const auto& a, const auto& b) { return a.first < b.first; });
  StagedMdx staged;
  for (auto& [key, fingerprint] : kept) {
    // The first key is that of the .mdx, the one input with kind 0, so the first fingerprint
    // becomes the main file.
    if (staged.fingerprints.empty()) {
      staged.selection.main = fingerprint.path;
    } else {
      staged.selection.attachments.push_back(fingerprint.path);
    }
    // Moved last, since its path is still read above.
    staged.fingerprints.push_back(std::move(fingerprint));
  }
  return staged;
}

}  // namespace

Result<StagedMdx> prepare(const stdfs::path& main, std::span<const stdfs::path> attachments,
                          const std::optional<std::vector<std::string>>& archive_names,
                          const stdfs::path& workspace, const std::atomic<bool>& closed) {
  const stdfs::path folder = workspace / kStagingFolder;
  // mkdir fails on a folder that already exists, so a workspace can be prepared only once while
  // its staging folder remains.
  VORLANE_TRY(fs::as_result(fs::file_system().mkdir(folder, 0700)));
  // Whether names were given decides what `main` is: an archive or the .mdx itself. An empty list
  // still means an archive, and is refused because it names no .mdx.
  VORLANE_ASSIGN_OR_RETURN(
      Plan plan, archive_names ? plan_archive(main, *archive_names) : plan_folder(main, closed));
  VORLANE_TRY(add_attachments(plan, attachments));
  Staging staging{folder, plan, closed};
  for (const auto& input : plan.inputs) VORLANE_TRY(stage(staging, input));
  if (staging.kept.empty()) return std::unexpected(selection_required());
  return in_order(std::move(staging.kept));
}

}  // namespace vorlane_desktop::import_sources::mdx
