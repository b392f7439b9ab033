/*
 * Tells whether a chosen path is to be handled as a ZIP, and places a file in the workspace under
 * its own name. The placing tries a hard link first and falls back to a copy that is flushed to
 * disk and removed again if any step after its creation fails.
 */
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <string>

#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_desktop::import_sources {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
namespace fs = vorlane_model::fs;

bool has_zip_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only ASCII letters are lowered, so the result does not depend on the locale: ".ZIP" matches
  // ".zip".
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return extension == ".zip";
}

// "PK" and one of the local header, the end of the central directory or a
// spanned archive's marker.
bool has_zip_signature(std::span<const std::byte> head) {
  // The length test comes first, as the head of a short or empty file has fewer than four bytes.
  if (head.size() < 4 || head[0] != std::byte{'P'} || head[1] != std::byte{'K'}) return false;
  const auto third = std::to_integer<int>(head[2]);
  const auto fourth = std::to_integer<int>(head[3]);
  return (third == 3 && fourth == 4) || (third == 5 && fourth == 6) || (third == 7 && fourth == 8);
}

Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::atomic<bool>& closed) {
  VORLANE_ASSIGN_OR_RETURN(fs::UniqueFd source, fs::open_read(from));
  VORLANE_ASSIGN_OR_RETURN(fs::UniqueFd target, fs::create_new(to, 0644));
  // Set up only once the target was created here, so a failed creation never removes a file that
  // was already there.
  detail::UnlessKept partial(to);
  std::array<std::byte, kCopyStepBytes> buffer;
  while (true) {
    VORLANE_TRY(detail::still_open(closed));
    VORLANE_ASSIGN_OR_RETURN(std::size_t got, fs::read_some(source.get(), buffer));
    if (got == 0) break;
    VORLANE_TRY(fs::write_all(target.get(),
                              std::string_view(reinterpret_cast<const char*>(buffer.data()), got)));
  }
  // The copy is kept only after the flush succeeds; until then every early return unlinks it.
  VORLANE_TRY(fs::full_flush(target.get()));
  partial.keep();
  return {};
}

}  // namespace

Result<bool> is_zip(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(struct stat info, fs::as_result(fs::file_system().lstat(path)));
  // lstat does not follow links, so a symbolic link is neither folder nor regular file and gets
  // the error below.
  if (S_ISDIR(info.st_mode)) return false;
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(AppError("invalid_source", "Выберите обычный файл или каталог"));
  }
  VORLANE_ASSIGN_OR_RETURN(fs::UniqueFd file, fs::open_read(path));
  std::array<std::byte, 4> head{};
  VORLANE_ASSIGN_OR_RETURN(std::size_t got, fs::read_some(file.get(), head));
  // Either sign is enough: an empty "a.zip" counts by its extension, a renamed archive by its
  // first bytes.
  return has_zip_extension(path) || has_zip_signature(std::span(head).first(got));
}

Result<std::filesystem::path> pin_archive_file(const std::filesystem::path& file,
                                               const std::filesystem::path& workspace,
                                               const std::atomic<bool>& closed) {
  VORLANE_TRY(detail::still_open(closed));
  if (!file.has_filename()) return std::unexpected(AppError("invalid_source", "Нет имени файла"));
  auto target = workspace / file.filename();
  // A link costs no copying but shares the file's data, so a later write in place shows through
  // both names. Any failure, such as a workspace on another file system, leads to the copy.
  if (fs::file_system().link(file, target)) return target;
  VORLANE_TRY(copy_file(file, target, closed));
  return target;
}

}  // namespace vorlane_desktop::import_sources
