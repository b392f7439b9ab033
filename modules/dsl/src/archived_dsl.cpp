// A dictionary chosen inside an archive, with its companions from the same
// archive.
#include <fcntl.h>

#include "dsl_files.hpp"
#include "dsl_names.hpp"
#include "vorlane_dsl/gzip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/folders.hpp"

namespace vorlane_dsl {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// Compares names byte for byte, so letter case counts, and the first match wins if a name is
// stored twice. The pointer leads into the archive's own member list and must not outlive it.
const ZipArchive::Member* member_named(const ZipArchive& archive, std::string_view name) {
  for (const auto& member : archive.members()) {
    if (!member.folder && member.name == name) return &member;
  }
  return nullptr;
}

Result<const ZipArchive::Member*> chosen(const ZipArchive& archive,
                                         const std::optional<std::string>& wanted) {
  if (wanted) {
    std::string name = *wanted;
    // Member names are held with slashes, so a wanted "dir\a.dsl" has to become "dir/a.dsl" before
    // the exact comparison can find it.
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    if (const auto* member = member_named(archive, name)) return member;
    return fail("archive_member_missing", "В архиве нет выбранного словаря");
  }
  // Without a wanted name the archive must hold exactly one dictionary: a second match ends the
  // search with an error rather than letting the stored order decide.
  const ZipArchive::Member* only = nullptr;
  for (const auto& member : archive.members()) {
    if (!dictionary_name(member.name)) continue;
    if (only != nullptr) return fail("archive_member_required", "Выберите словарь в архиве");
    only = &member;
  }
  if (only == nullptr) return fail("invalid_source", "В архиве нет словаря DSL");
  return only;
}

// Copies a resource archive out of the archive into the scratch folder
// under a name of our own, so it can be opened as an archive itself.
Result<std::filesystem::path> extract(ZipArchive& archive, const ZipArchive::Member& member,
                                      const std::filesystem::path& scratch) {
  VORLANE_TRY(vfs::create_folders(scratch));
  const auto path = scratch / "resources-1.zip";
  VORLANE_ASSIGN_OR_RETURN(auto out, vfs::create_new(path, 0600));
  VORLANE_ASSIGN_OR_RETURN(auto in, archive.open_member(member));
  std::vector<char> buffer(65536);
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t count, in->read(buffer));
    if (count == 0) break;
    VORLANE_TRY(vfs::write_all(out.get(), std::string_view(buffer.data(), count)));
  }
  return path;
}

// Tries packed resources before a resource folder, and the full name before the base. With name
// "a/x.dsl.dz" and base "a/x", the archives tried are "a/x.dsl.dz.files.zip", then
// "a/x.dsl.files.zip". The first candidate present settles the result, even when extracting it
// fails. Finding none is success with `resources` left unset.
Result<void> archived_resources(const std::string& name, const std::string& base,
                                const DslSource& source, DslFiles& files) {
  for (const std::string& candidate : {name + ".files.zip", base + ".dsl.files.zip"}) {
    if (const auto* member = member_named(*files.archive, candidate)) {
      auto path = extract(*files.archive, *member, source.scratch);
      if (!path) return without_resource_archive(std::move(path).error(), candidate, files);
      return take_resource_archive(*path, candidate, files);
    }
  }
  for (const std::string& prefix : {name + ".files/", base + ".dsl.files/"}) {
    auto set = ResourceSet::from_archive(files.archive, prefix);
    if (set->size() > 0) {
      files.resources = std::move(set);
      return {};
    }
  }
  return {};
}

}  // namespace

// The archive is stored in `files` first because the chosen member points into it and the later
// steps look up companions there.
Result<DslFiles> open_archived(const DslSource& source) {
  DslFiles files;
  VORLANE_ASSIGN_OR_RETURN(files.archive, ZipArchive::open(source.main));
  VORLANE_ASSIGN_OR_RETURN(const auto* member, chosen(*files.archive, source.archive_member));
  const std::string name = member->name;
  const std::string base = base_of(name);
  files.source_name = name;
  files.base_name = std::filesystem::path(base).filename().string();
  VORLANE_ASSIGN_OR_RETURN(auto raw, files.archive->open_member(*member));
  // The suffix is tested in lower case, so "X.DSL.DZ" is inflated too; other names are read as
  // stored.
  if (ascii_lower(name).ends_with(".dz")) {
    VORLANE_ASSIGN_OR_RETURN(files.text, GzipSource::open(std::move(raw)));
  } else {
    files.text = std::move(raw);
  }
  // A dictionary without an annotation is normal, but one that is present and cannot be opened
  // fails the whole call.
  if (const auto* annotation = member_named(*files.archive, base + ".ann")) {
    VORLANE_ASSIGN_OR_RETURN(files.annotation, files.archive->open_member(*annotation));
  }
  VORLANE_TRY(archived_resources(name, base, source, files));
  return files;
}

}  // namespace vorlane_dsl
