/*
 * Keeps written bytes in a temporary file behind a 64 KiB memory buffer. Appended bytes gather in
 * the buffer and go to the file through one descriptor once they no longer fit, while copy_range
 * reads through a second descriptor at offsets it tracks itself. The caller flushes before
 * reading, since the size also counts bytes still in the buffer.
 */
#include "spool.hpp"

#include <algorithm>
#include <array>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace quillet::writer {
namespace {

using vorlane_model::error::Result;

constexpr std::size_t kPiece = 0x10000;

Result<void> unexpected_end() {
  return vorlane_model::error::fail(vorlane_model::error::AppError::from_errno(EIO));
}

}  // namespace

Result<Spool> Spool::create(const std::filesystem::path& folder, std::string_view prefix) {
  VORLANE_ASSIGN_OR_RETURN(auto fresh, vorlane_model::fs::create_fresh_file(folder, prefix, 0600));
  auto reading = vorlane_model::fs::open_read(fresh.path);
  // Runs before either result is checked, so the name goes away even when opening for reading
  // failed.
  auto removed = vorlane_model::fs::as_result(vorlane_model::fs::file_system().unlink(fresh.path));
  VORLANE_TRY(reading);
  VORLANE_TRY(removed);
  Spool spool(std::move(fresh.fd), std::move(*reading));
  spool.buffer_.reserve(kPiece);
  return spool;
}

Result<void> Spool::append(std::string_view bytes) {
  size_ += bytes.size();
  if (buffer_.size() + bytes.size() <= kPiece) {
    buffer_.append(bytes);
    return {};
  }
  VORLANE_TRY(flush());
  // A piece of 64 KiB or more skips the buffer; the flush above has already put the earlier bytes
  // ahead of it.
  if (bytes.size() >= kPiece) return vorlane_model::fs::write_all(writing_.get(), bytes);
  buffer_.append(bytes);
  return {};
}

Result<void> Spool::flush() {
  if (buffer_.empty()) return {};
  VORLANE_TRY(vorlane_model::fs::write_all(writing_.get(), buffer_));
  buffer_.clear();
  return {};
}

Result<void> Spool::copy_range(std::uint64_t offset, std::uint64_t length,
                               const PieceWriter& to) const {
  std::array<std::byte, kPiece> piece;
  while (length > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece));
    VORLANE_ASSIGN_OR_RETURN(
        const std::size_t got,
        vorlane_model::fs::read_some_at(reading_.get(), std::span(piece).first(wanted), offset));
    // Zero bytes means the file ends before the range does; without this exit the loop would never
    // finish.
    if (got == 0) return unexpected_end();
    VORLANE_TRY(to(std::string_view(reinterpret_cast<const char*>(piece.data()), got)));
    offset += got;
    length -= got;
  }
  return {};
}

}  // namespace quillet::writer
