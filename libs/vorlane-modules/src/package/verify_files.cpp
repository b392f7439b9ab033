/*
 * Compares a ZIP archive with the file list of its manifest, entry by entry. Each entry must open,
 * have a valid and unrepeated name and be a plain file. It must then be one of the two metadata
 * files or match a listed file in flag, size and hash. The set of seen names is shared across the
 * whole pass, and the first mismatch ends it.
 */
#include "vorlane_modules/package/verify_files.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/package/package_errors.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleFile;

namespace {

// These bits are zero for a regular file and set for the other kinds: 0100644 gives 0, a folder's
// 0040755 gives 0040000 and a link's 0120777 gives 0020000. A mode with no type at all, such as
// 0644, also counts as plain.
constexpr std::uint32_t kFileTypeBits = 0070000;
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymbolicLink = 0120000;
constexpr std::uint32_t kFolderMode = 0040755;
constexpr std::uint32_t kPlainFileMode = 0100644;
constexpr std::uint32_t kExecutableBits = 0111;

// An entry without a Unix mode is a folder when MS-DOS says so and a plain,
// non-executable file otherwise.
std::uint32_t mode_of(const zip::ZipEntry& entry) {
  if (auto mode = entry.unix_mode()) return *mode;
  return entry.dos_directory() ? kFolderMode : kPlainFileMode;
}

// A trailing slash of either kind marks a folder whatever the mode says, and an entry with any
// extra field is refused.
bool plain_file(const zip::ZipEntry& entry) {
  const bool folder_name = entry.name.ends_with('/') || entry.name.ends_with('\\');
  const auto unix_mode = entry.unix_mode();
  const bool link = unix_mode && (*unix_mode & kFileTypeMask) == kSymbolicLink;
  return !folder_name && !link && (mode_of(entry) & kFileTypeBits) == 0 && entry.extra.empty();
}

// Content of another length than its entry declares, which equals the
// manifest's `bytes` by now.
const ContentErrors kReadErrors{
    {"module_oversize", "Размер модуля превышен"},
    {"module_hash_mismatch", "SHA-256 файла не соответствует manifest"},
};

Result<void> check_payload(zip::EntryReader& content, const ModuleFile& file) {
  const auto& entry = content.entry();
  const bool executable = (mode_of(entry) & kExecutableBits) != 0;
  if (executable != file.executable) {
    return fail("module_executable_invalid", "Executable-флаг не соответствует manifest");
  }
  // From here the declared size equals the manifest's, so file.bytes can serve as the limit for
  // hashing.
  if (entry.uncompressed_size != file.bytes) {
    return fail("module_size_mismatch", "Размер файла не соответствует manifest");
  }
  auto read = [&content](std::span<std::byte> buffer) -> Result<std::size_t> {
    auto got = content.read(buffer);
    if (!got) return fail(content_error(got.error(), kReadErrors));
    return *got;
  };
  auto hashed = digest(read, file.bytes);
  if (!hashed) return fail(std::move(hashed).error());
  if (hashed->bytes != file.bytes || hashed->sha256 != file.sha256) {
    return fail("module_hash_mismatch", "SHA-256 файла не соответствует manifest");
  }
  return {};
}

Result<void> check_entry(const zip::ZipReader& archive, std::size_t index,
                         const std::map<std::string_view, const ModuleFile*>& listed,
                         std::set<std::string_view>& seen) {
  const auto& entry = archive.entries()[index];
  auto content = archive.open_entry(index);
  if (!content) return fail(zip_error(content.error()));
  if (!vorlane_model::text::is_valid_utf8(entry.name)) {
    return fail("module_path_invalid", "Имя файла не является UTF-8");
  }
  // The set holds views into the archive's own entries, which outlive it.
  if (!seen.insert(entry.name).second) {
    return fail("module_path_collision", "Повторяющийся файл ZIP");
  }
  if (!plain_file(entry)) {
    return fail("module_file_type_invalid",
                "Модуль содержит ссылку или неподдерживаемые ZIP-метаданные");
  }
  // The metadata files are not in the manifest's list, so they skip the payload comparison but not
  // the checks above.
  if (entry.name == "module.json" || entry.name == "module.sig") return {};
  const auto file = listed.find(entry.name);
  if (file == listed.end()) return fail("module_file_list_mismatch", "Лишний файл ZIP");
  return check_payload(*content, *file->second);
}

}  // namespace

Result<void> verify_files(const zip::ZipReader& archive, std::span<const ModuleFile> files) {
  // The two extra entries are module.json and module.sig, so 3 listed files need 5 entries. As
  // names may not repeat and each must be known, the equal count also proves that no listed file
  // is missing.
  if (archive.entries().size() != files.size() + 2) {
    return fail("module_file_list_mismatch", "Состав ZIP не соответствует manifest");
  }
  std::map<std::string_view, const ModuleFile*> listed;
  for (const auto& file : files) listed.emplace(file.path, &file);
  std::set<std::string_view> seen;
  for (std::size_t index = 0; index < archive.entries().size(); ++index) {
    if (auto checked = check_entry(archive, index, listed, seen); !checked) return checked;
  }
  return {};
}

}  // namespace vorlane_modules::package
