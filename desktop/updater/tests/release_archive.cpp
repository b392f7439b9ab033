/*
 * Writes tar archives entry by entry through libarchive, and lays out, inspects and reads back
 * builds on disk. write_tar owns the writer and hands each entry to write_entry. The builders
 * whole_build and lay_out_first_build and the check whole_build_at spell out the same paths, mode
 * and marker text separately, so a change to one has to be made in all three.
 */
#include "release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorlane_updater::testing {

namespace {

// A hard link falls to the default with plain files: what marks it in the archive is the link
// target that write_entry sets, not a file type.
mode_t type_bits(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder:
      return AE_IFDIR;
    case EntryKind::symlink:
      return AE_IFLNK;
    case EntryKind::fifo:
      return AE_IFIFO;
    case EntryKind::char_device:
      return AE_IFCHR;
    default:
      return AE_IFREG;
  }
}

void write_entry(struct archive* writer, const TarEntry& entry) {
  archive_entry* header = archive_entry_new();
  archive_entry_set_pathname(header, entry.name.c_str());
  archive_entry_set_filetype(header, type_bits(entry.kind));
  archive_entry_set_perm(header, entry.mode);
  if (entry.kind == EntryKind::symlink) archive_entry_set_symlink(header, entry.link.c_str());
  if (entry.kind == EntryKind::hardlink) archive_entry_set_hardlink(header, entry.link.c_str());
  if (entry.kind == EntryKind::char_device) archive_entry_set_rdev(header, makedev(1, 3));
  const bool has_data = entry.kind == EntryKind::file;
  // The tar header carries the size, so it has to be set before the header is written. Only plain
  // files get one; data given to an entry of another kind is ignored.
  archive_entry_set_size(header, has_data ? static_cast<la_int64_t>(entry.data.size()) : 0);
  if (archive_write_header(writer, header) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  if (has_data && !entry.data.empty()) {
    archive_write_data(writer, entry.data.data(), entry.data.size());
  }
  archive_entry_free(header);
}

}  // namespace

void write_tar(const std::filesystem::path& path, const std::vector<TarEntry>& entries,
               Compression compression) {
  struct archive* writer = archive_write_new();
  if (compression == Compression::gzip) archive_write_add_filter_gzip(writer);
  // Filter and format have to be chosen before the archive is opened.
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + path.string());
  }
  for (const auto& entry : entries) write_entry(writer, entry);
  archive_write_close(writer);
  archive_write_free(writer);
}

std::vector<TarEntry> whole_build(const std::string& marker) {
  return {
      {"bin/", EntryKind::folder, 0755, "", ""},
      {"bin/vorlane", EntryKind::file, 0755, "#!/bin/sh\necho " + marker + "\n", ""},
      {"share/", EntryKind::folder, 0755, "", ""},
      {"share/vorlane/", EntryKind::folder, 0755, "", ""},
      {"share/vorlane/starter/", EntryKind::folder, 0755, "", ""},
      {"share/vorlane/starter/reader.vlmod", EntryKind::file, 0644, "starter of " + marker, ""},
  };
}

void lay_out_first_build(const std::filesystem::path& root, const std::string& name,
                         const std::string& marker) {
  const auto build = root / "versions" / name;
  std::filesystem::create_directories(build / "bin");
  std::filesystem::create_directories(build / "share/vorlane/starter");
  write_text(build / "bin/vorlane", "#!/bin/sh\necho " + marker + "\n");
  std::filesystem::permissions(build / "bin/vorlane", std::filesystem::perms(0755));
  write_text(build / "share/vorlane/starter/reader.vlmod", "starter of " + marker);
  // The target is relative, so it resolves from `root`, and link_target relies on its "versions/"
  // prefix. Creating the link throws if `current` exists, so this runs once per root.
  std::filesystem::create_symlink("versions/" + name, root / "current");
}

bool whole_build_at(const std::filesystem::path& root, const std::string& name,
                    const std::string& marker) {
  const auto build = root / "versions" / name;
  std::error_code error;
  // symlink_status does not follow links, so a link in the program's place does not count as a
  // whole build.
  const auto status = std::filesystem::symlink_status(build / "bin/vorlane", error);
  return !error && std::filesystem::is_regular_file(status) &&
         (static_cast<unsigned>(status.permissions()) & 0777) == 0755 &&
         read_text(build / "bin/vorlane") == "#!/bin/sh\necho " + marker + "\n" &&
         read_text(build / "share/vorlane/starter/reader.vlmod") == "starter of " + marker;
}

std::string link_target(const std::filesystem::path& root, const std::string& link) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(root / link, error);
  if (error) return "";
  const std::string text = target.string();
  // "versions/1.0.0" gives "1.0.0", while a target elsewhere such as "old" gives "?old", so it
  // cannot pass for a build name.
  return text.starts_with("versions/") ? text.substr(9) : "?" + text;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare against a fixed list.
  std::ranges::sort(names);
  return names;
}

int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell ended by a signal, or one that could not be started, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so a read right after sees the whole
  // text. Missing parent folders are not created.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vorlane_updater::testing
