/*
 * Copies one source, an open file or a ZIP entry, into a newly created file and returns its path,
 * SHA-256 digest and size. The two thin overloads wrap their source in a reader that fills a
 * buffer and answers the byte count, with 0 for the end. The caller states the length beforehand,
 * and the copy succeeds only with exactly that many bytes.
 */
#include <zip.h>

#include <array>
#include <string_view>

#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "zip_archive.hpp"

namespace vorlane_desktop::import_sources::mdx {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::SourceFingerprint;
namespace fs = vorlane_model::fs;

Result<SourceFingerprint> copy(const ChunkReader& read, const std::filesystem::path& target,
                               std::uint64_t expected, const std::atomic<bool>& closed) {
  VORLANE_ASSIGN_OR_RETURN(fs::UniqueFd out, fs::create_new(target, 0644));
  std::array<std::byte, kCopyStepBytes> buffer;
  vorlane_model::crypto::Sha256 digest;
  std::uint64_t total = 0;
  while (true) {
    // Looked at before each read, so closing waits for one step at most.
    VORLANE_TRY(detail::still_open(closed));
    VORLANE_ASSIGN_OR_RETURN(std::size_t got, read(buffer));
    if (got == 0) break;
    // `total` never exceeds `expected`, so this cannot wrap. With 10 expected and 8 copied, a read
    // of 3 fails here.
    if (got > expected - total) return std::unexpected(detail::limit_exceeded());
    total += got;
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), got);
    VORLANE_TRY(fs::write_all(out.get(), bytes));
    // Fed with the same bytes as the file, so the copy need not be read again.
    digest.update(bytes);
  }
  // Only a source that ended too early gets this far with a mismatch.
  if (total != expected) {
    return vorlane_model::error::fail("source_changed",
                                      "Размер файла изменился при подготовке импорта");
  }
  VORLANE_TRY(fs::full_flush(out.get()));
  return SourceFingerprint{target, digest.finish_hex(), expected};
}

Result<SourceFingerprint> copy(int fd, const std::filesystem::path& target, std::uint64_t expected,
                               const std::atomic<bool>& closed) {
  return copy([fd](std::span<std::byte> buffer) { return fs::read_some(fd, buffer); }, target,
              expected, closed);
}

Result<SourceFingerprint> copy(zip_file* entry, const std::filesystem::path& target,
                               std::uint64_t expected, const std::atomic<bool>& closed) {
  auto read = [entry](std::span<std::byte> buffer) -> Result<std::size_t> {
    const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
    // Tested before the cast, since -1 as a size_t would look like a huge read.
    if (got < 0)
      return std::unexpected(detail::zip_error(zip_error_code_zip(zip_file_get_error(entry))));
    return static_cast<std::size_t>(got);
  };
  return copy(read, target, expected, closed);
}

}  // namespace vorlane_desktop::import_sources::mdx
