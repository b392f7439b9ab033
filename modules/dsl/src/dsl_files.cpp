/*
 * Opens a dictionary and its companions into one DslFiles. open_dsl_files sends a zip archive to
 * open_archived and another regular file to open_plain, which inflates the text if needed, takes
 * the attachments named in the source and then looks beside the main file for what is still
 * lacking. The first annotation and the first resource set found are kept, so the order of these
 * steps decides which one wins. A resource archive that fails with an archive error leaves an
 * empty set and a diagnostic instead of ending the import.
 */
#include "dsl_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "dsl_names.hpp"
#include "vorlane_dsl/archive_errors.hpp"
#include "vorlane_dsl/gzip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_dsl {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

enum class FileKind { missing, file, folder };

// lstat describes a link rather than its target, so a symbolic link counts as missing, as do
// devices and paths that cannot be examined.
FileKind kind_of(const std::filesystem::path& path) {
  auto info = vfs::file_system().lstat(path);
  if (!info) return FileKind::missing;
  if (S_ISDIR(info->st_mode)) return FileKind::folder;
  return S_ISREG(info->st_mode) ? FileKind::file : FileKind::missing;
}

// Opens the file separately, so the source opened later for the text still starts at its first
// byte. In a file shorter than four bytes the rest of the array stays zero.
Result<std::array<char, 4>> head_of(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto file, FileByteSource::open(path));
  std::array<char, 4> head{};
  std::size_t filled = 0;
  // One read may return fewer bytes than asked for; a count of 0 is the end of the file.
  while (filled < head.size()) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t count, file->read(std::span(head).subspan(filled)));
    if (count == 0) break;
    filled += count;
  }
  return head;
}

// A name ending in ".zip" is enough, whatever the content. Otherwise the first bytes decide, and a
// file that cannot be read counts as no zip.
bool zip_file(const std::filesystem::path& path) {
  if (ascii_lower(path.filename().string()).ends_with(".zip")) return true;
  auto head = head_of(path);
  return head && looks_zip(*head);
}

// Inflates the text when it is dictzip. A ".dz" file is inflated whatever
// its first bytes, so one that is no gzip member is refused instead of being
// read as text.
Result<std::unique_ptr<ByteSource>> text_of(std::unique_ptr<ByteSource> raw,
                                            std::span<const char> head, const std::string& name) {
  // Either sign is enough, so gzip data under a plain ".dsl" name is inflated too.
  if (!looks_gzip(head) && !ascii_lower(name).ends_with(".dz")) return raw;
  VORLANE_ASSIGN_OR_RETURN(auto inflated, GzipSource::open(std::move(raw)));
  return std::unique_ptr<ByteSource>(std::move(inflated));
}

// Sorts a path by what it is: a folder or a zip becomes the resources, a ".ann" file the
// annotation. A path of another kind, or a second one of a kind already held, is passed over
// without an error.
Result<void> attach(const std::filesystem::path& path, DslFiles& files) {
  const auto kind = kind_of(path);
  if (kind == FileKind::folder && !files.resources) {
    VORLANE_ASSIGN_OR_RETURN(files.resources, ResourceSet::from_folder(path));
  } else if (kind == FileKind::file && ascii_lower(path.string()).ends_with(".ann")) {
    if (files.annotation) return {};
    VORLANE_ASSIGN_OR_RETURN(files.annotation, FileByteSource::open(path));
  } else if (kind == FileKind::file && zip_file(path) && !files.resources) {
    VORLANE_TRY(take_resource_archive(path, path.filename().string(), files));
  }
  return {};
}

// For "en.dsl.dz", with base name "en", the places tried for resources are en.dsl.dz.files.zip,
// en.dsl.files.zip, en.dsl.dz.files and en.dsl.files, in that order. Archives thus come before
// folders.
Result<void> look_beside(const std::filesystem::path& main, DslFiles& files) {
  const auto folder = main.parent_path();
  const std::string name = main.filename().string();
  if (!files.annotation && kind_of(folder / (files.base_name + ".ann")) == FileKind::file) {
    VORLANE_TRY(attach(folder / (files.base_name + ".ann"), files));
  }
  for (const std::string& candidate : {name + ".files.zip", files.base_name + ".dsl.files.zip",
                                       name + ".files", files.base_name + ".dsl.files"}) {
    // Set either by an attachment or by an earlier candidate.
    if (files.resources) break;
    if (kind_of(folder / candidate) != FileKind::missing)
      VORLANE_TRY(attach(folder / candidate, files));
  }
  return {};
}

Result<DslFiles> open_plain(const DslSource& source) {
  DslFiles files;
  files.source_name = source.main.filename().string();
  // look_beside builds its paths from base_name, so it has to be set before that call.
  files.base_name = base_of(files.source_name);
  VORLANE_ASSIGN_OR_RETURN(const auto head, head_of(source.main));
  VORLANE_ASSIGN_OR_RETURN(auto raw, FileByteSource::open(source.main));
  VORLANE_ASSIGN_OR_RETURN(files.text, text_of(std::move(raw), head, files.source_name));
  // Attachments go first, so what was chosen explicitly beats what happens to lie beside the file.
  for (const auto& attachment : source.attachments) VORLANE_TRY(attach(attachment, files));
  VORLANE_TRY(look_beside(source.main, files));
  return files;
}

// The errors ZipArchive gives for an archive it cannot read or will not.
bool archive_fault(const vorlane_model::error::AppError& error) {
  // Only the codes are compared, so an error with a different message still matches.
  for (const auto& fault :
       {invalid_archive(), unsafe_archive_path(), archive_limit(), archive_password_required()}) {
    if (error.code == fault.code) return true;
  }
  return false;
}

}  // namespace

Result<void> without_resource_archive(vorlane_model::error::AppError failure,
                                      const std::string& archive_name, DslFiles& files) {
  if (!archive_fault(failure)) return std::unexpected(std::move(failure));
  files.resources = std::make_unique<ResourceSet>();
  files.diagnostics.push_back({"dsl_resources_unreadable",
                               "Файлы ресурсов словаря не прочитаны: " + failure.message,
                               archive_name, std::nullopt});
  return {};
}

Result<void> take_resource_archive(const std::filesystem::path& path,
                                   const std::string& archive_name, DslFiles& files) {
  auto archive = ZipArchive::open(path);
  if (!archive) return without_resource_archive(std::move(archive).error(), archive_name, files);
  files.resources = ResourceSet::from_archive(std::move(*archive));
  return {};
}

bool dictionary_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return !lower.ends_with('/') && (lower.ends_with(".dsl") || lower.ends_with(".dsl.dz"));
}

Result<DslFiles> open_dsl_files(const DslSource& source) {
  // The kind is tested before the zip check, so a folder named "x.zip" is refused below instead of
  // being opened as an archive.
  if (kind_of(source.main) == FileKind::file && zip_file(source.main)) return open_archived(source);
  if (kind_of(source.main) != FileKind::file) {
    return fail("invalid_source", "Выберите обычный файл словаря DSL");
  }
  return open_plain(source);
}

}  // namespace vorlane_dsl
