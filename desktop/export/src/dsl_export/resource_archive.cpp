#include "dsl_export/resource_archive.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "dsl_export/buffered_file.hpp"
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_modules::zip::ZipEntryOptions;
using vorlane_modules::zip::ZipWriter;

constexpr std::size_t kCopyBytes = 65536;
// Deflate may make an entry a little larger than its file; an entry this
// close to 4 GiB is written with ZIP64 sizes from the start.
constexpr std::uint64_t kZip64From = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24);

Result<void> archive_step(Result<void> outcome) {
  if (!outcome) return std::unexpected(archive_error(outcome.error()));
  return {};
}

Result<void> copy_file(const std::filesystem::path& path, ZipWriter& writer,
                       const vorlane_model::import::CancelToken& cancel) {
  // resource_path checked the file; it may have been swapped since.
  const AppError refused("unsafe_resource_path", "Ожидался обычный файл внутри пакета");
  VORLANE_ASSIGN_OR_RETURN(auto file,
                           vorlane_model::fs::open_regular_no_follow(path, {refused, refused}));
  std::array<std::byte, kCopyBytes> buffer{};
  while (true) {
    VORLANE_TRY(cancel.check());
    VORLANE_ASSIGN_OR_RETURN(const std::size_t got,
                             vorlane_model::fs::read_some(file.fd.get(), buffer));
    if (got == 0) return {};
    VORLANE_TRY(writer.chunk(std::span<const std::byte>(buffer.data(), got)));
  }
}

Result<void> add_entry(vorlane_storage::package::PackageReader& reader, ZipWriter& writer,
                       const ArchivedResource& entry,
                       const vorlane_model::import::CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  ZipEntryOptions options;
  options.name = entry.name;
  options.may_exceed_4gib = entry.resource.bytes >= kZip64From;
  VORLANE_TRY(archive_step(writer.begin(std::move(options))));
  VORLANE_ASSIGN_OR_RETURN(const auto path, reader.resource_path(entry.resource.resource_id));
  VORLANE_TRY(copy_file(path, writer, cancel));
  return archive_step(writer.finish());
}

}  // namespace

Result<void> write_resource_archive(vorlane_storage::package::PackageReader& reader,
                                    const std::filesystem::path& path,
                                    std::span<const ArchivedResource> resources,
                                    const vorlane_model::import::CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, create_for_writing(path));
  ZipWriter writer(std::move(fd));
  // Keys that differ only in their slashes give one name; a second entry of
  // that name would make an archive that readers refuse or read by halves.
  std::unordered_set<std::string_view> names;
  for (const ArchivedResource& entry : resources) {
    if (!names.insert(entry.name).second) {
      return std::unexpected(
          archive_error(AppError("invalid_data", "Имя повторяется в архиве: " + entry.name)));
    }
    VORLANE_TRY(add_entry(reader, writer, entry, cancel));
  }
  auto closed = writer.close();
  if (!closed) return std::unexpected(archive_error(closed.error()));
  return vorlane_model::fs::full_flush(closed->get());
}

}  // namespace vorlane_desktop::dsl_export
