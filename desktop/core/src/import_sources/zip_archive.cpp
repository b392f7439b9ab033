/*
 * Opens ZIP files through libzip on a descriptor the program opened itself, measuring the file
 * first, and turns libzip's codes into the program's errors. It also reads an entry's Unix mode to
 * recognise symbolic links.
 */
#include "zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_desktop::import_sources::detail {

using vorlane_model::error::AppError;

AppError zip_error(int libzip_code) {
  switch (libzip_code) {
    case ZIP_ER_WRONGPASSWD:
      return {"archive_password_invalid", "Неверный пароль ZIP"};
    case ZIP_ER_NOPASSWD:
      return {"archive_password_required", "Введите пароль ZIP"};
    default:
      return {"invalid_archive", "Не удалось прочитать ZIP"};
  }
}

vorlane_model::error::Result<MeasuredZip> open_measured_zip(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(vorlane_model::fs::UniqueFd fd, vorlane_model::fs::open_read(path));
  VORLANE_ASSIGN_OR_RETURN(const std::uint64_t length, vorlane_model::fs::file_size(fd.get()));
  // Duplicated while `fd` is still ours, since libzip takes over the original below.
  VORLANE_ASSIGN_OR_RETURN(auto second, vorlane_model::fs::as_result(
                                            vorlane_model::fs::file_system().duplicate(fd.get())));
  int code = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  // On failure libzip leaves the descriptor with the caller, and `fd` closes it on return.
  if (archive == nullptr) return std::unexpected(zip_error(code));
  // libzip owns the descriptor from here and closes it with the archive.
  (void)fd.release();
  return MeasuredZip{ZipArchive(archive), length, std::move(second)};
}

vorlane_model::error::Result<ZipArchive> open_zip(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(MeasuredZip opened, open_measured_zip(path));
  // The move is needed because a member is not moved implicitly; the second descriptor closes here
  // with `opened`.
  return std::move(opened.archive);
}

bool is_link_entry(zip_t* archive, std::uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Unix hosts keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, whose type bits
  // 0xA000 mean a link.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace vorlane_desktop::import_sources::detail
