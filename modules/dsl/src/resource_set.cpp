/*
 * Collects the files that lie beside a dictionary, from an archive or a folder, under
 * slash-separated keys, and finds them again by the names that cards use. Both factories feed add,
 * which fills two maps: items_ from the exact key to its place, and folded_ from the lower-case
 * key to all exact keys that share it. Resolve reads both maps, while each opens the files one by
 * one and hands their bytes to a visitor. No file content is read while the set is built.
 */
#include "vorlane_dsl/resource_set.hpp"

#include <sys/stat.h>

#include "dsl_names.hpp"
#include "vorlane_dsl/archive_errors.hpp"
#include "vorlane_dsl/read_limits.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_dsl {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::Result;

namespace {

// A card's name for a file as a key: backslashes as slashes, leading "./"
// and slashes dropped.
std::string key_of(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  // For example, ".\img\a.png" has become "./img/a.png" by now and leaves as "img/a.png".
  std::size_t start = 0;
  while (key.compare(start, 2, "./") == 0) start += 2;
  while (start < key.size() && key[start] == '/') ++start;
  return key.substr(start);
}

struct FolderWalk {
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::uint64_t bytes = 0;
};

// Recursion shares one FolderWalk, so the limits hold for the whole tree and not per folder. Since
// lstat does not follow links, a symbolic link is neither a folder nor a regular file here and is
// skipped, which also keeps the walk from looping through one. Files with illegal names are
// skipped without an error.
Result<void> walk(const std::filesystem::path& folder, const std::string& prefix, FolderWalk& out) {
  VORLANE_ASSIGN_OR_RETURN(auto entries, vfs::list_folder(folder));
  for (const auto& entry : entries) {
    const auto path = folder / entry.name;
    VORLANE_ASSIGN_OR_RETURN(const auto info, vfs::as_result(vfs::file_system().lstat(path)));
    const std::string name = prefix + entry.name;
    if (S_ISDIR(info.st_mode)) {
      VORLANE_TRY(walk(path, name + "/", out));
    } else if (S_ISREG(info.st_mode) && legal_zip_name(name)) {
      out.bytes += static_cast<std::uint64_t>(info.st_size);
      out.files.emplace_back(name, path);
    }
    // Checked after each entry, so a huge tree stops the walk early; a total exactly at a limit
    // still passes.
    if (out.files.size() > kMaxArchiveEntries || out.bytes > kMaxUnpackedBytes) {
      return std::unexpected(archive_limit());
    }
  }
  return {};
}

}  // namespace

void ResourceSet::add(std::string key, Where where) {
  // The first file under a key wins. Keys that differ in case, such as "A.png" and "a.png", are
  // separate items that share one folded_ entry.
  if (key.empty() || items_.contains(key)) return;
  folded_[ascii_lower(key)].push_back(key);
  items_.emplace(std::move(key), std::move(where));
}

std::unique_ptr<ResourceSet> ResourceSet::from_archive(std::shared_ptr<ZipArchive> archive,
                                                       const std::string& prefix) {
  auto set = std::make_unique<ResourceSet>();
  for (const auto& member : archive->members()) {
    if (member.folder || !member.name.starts_with(prefix)) continue;
    set->add(member.name.substr(prefix.size()), member);
  }
  // Moved only after the loop, which still reads the members through this pointer. The set keeps
  // the archive because each opens members from it later.
  set->archive_ = std::move(archive);
  return set;
}

Result<std::unique_ptr<ResourceSet>> ResourceSet::from_folder(const std::filesystem::path& folder) {
  FolderWalk found;
  VORLANE_TRY(walk(folder, "", found));
  auto set = std::make_unique<ResourceSet>();
  for (auto& [name, path] : found.files) set->add(name, path);
  return set;
}

// An exact match wins. Otherwise case is ignored, but only if that leaves one candidate: "Pic.PNG"
// finds "pic.png", yet gives none when "PIC.png" exists too.
std::optional<std::string> ResourceSet::resolve(std::string_view name) const {
  const std::string key = key_of(name);
  if (items_.contains(key)) return key;
  const auto folded = folded_.find(ascii_lower(key));
  if (folded == folded_.end() || folded->second.size() != 1) return std::nullopt;
  return folded->second.front();
}

// The byte source lives only for the visitor's call, so the visitor must not keep it. The first
// error ends the loop.
Result<void> ResourceSet::each(const Visit& visit) const {
  for (const auto& [key, where] : items_) {
    std::unique_ptr<ByteSource> bytes;
    if (const auto* member = std::get_if<ZipArchive::Member>(&where)) {
      VORLANE_ASSIGN_OR_RETURN(bytes, archive_->open_member(*member));
    } else {
      VORLANE_ASSIGN_OR_RETURN(bytes, FileByteSource::open(std::get<std::filesystem::path>(where)));
    }
    VORLANE_TRY(visit(key, *bytes));
  }
  return {};
}

}  // namespace vorlane_dsl
