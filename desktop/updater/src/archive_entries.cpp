/*
 * Streams a gzip-compressed tar through libarchive and turns each accepted header into an Entry
 * with a relative name. open() ties a descriptor and one chunk buffer to libarchive; the caller
 * then alternates next(), checked_entry() and, for a file, read_data(). libarchive pulls its input
 * through read_callback(), which leaves a read error in the shared Source, so that failure() can
 * answer it instead of archive_error().
 */
#include "archive_entries.hpp"

#include <sys/stat.h>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_name_rule.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater::archive {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;

namespace {

constexpr std::size_t kMaxPartBytes = 255;

// One name as any file made from outside text: no control or reserved
// character, not "." or "..".
bool legal_part(std::string_view part) {
  return part.size() <= kMaxPartBytes && vorlane_model::fs::legal_file_name(part);
}

// "a/b/c" (a folder may end in "/"; one leading "./" is the archive's own
// root written the way tar writes it) as a relative path of legal parts.
std::optional<std::filesystem::path> relative_name(std::string_view text, bool folder) {
  if (text.starts_with("./")) text.remove_prefix(2);
  // The folder "./bin/" becomes "bin" here; a regular file keeps its trailing slash, which leaves
  // an empty last part to be judged.
  if (folder && text.ends_with('/')) text.remove_suffix(1);
  // An empty path stands for the archive's root and differs from a refusal; a regular file cannot
  // have that name.
  if (text.empty() || text == ".")
    return folder ? std::optional(std::filesystem::path()) : std::nullopt;
  std::filesystem::path name;
  while (true) {
    const auto slash = text.find('/');
    const auto part = text.substr(0, slash);
    // In "a/../b" the second part is refused, so a name cannot climb out of the folder it is
    // joined to.
    if (!legal_part(part)) return std::nullopt;
    name /= std::string(part);
    if (slash == std::string_view::npos) return name;
    text.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<Entry> checked_entry(archive_entry* header, const ArchiveLimits& limits) {
  const char* text = archive_entry_pathname(header);
  const auto type = archive_entry_filetype(header);
  // The link fields are tested besides the type because libarchive can report a hard link as a
  // regular file.
  if (text == nullptr || archive_entry_hardlink(header) != nullptr ||
      archive_entry_symlink(header) != nullptr || archive_entry_sparse_count(header) > 0 ||
      (type != AE_IFREG && type != AE_IFDIR)) {
    return std::nullopt;
  }
  const std::string_view pathname(text);
  if (pathname.size() > limits.max_name_bytes) return std::nullopt;
  Entry entry;
  entry.folder = type == AE_IFDIR;
  // The mask keeps the setuid, setgid and sticky bits, so a mode such as 04755 fails the exact
  // comparisons below instead of passing as 0755.
  entry.mode = archive_entry_perm(header) & 07777;
  const auto name = relative_name(pathname, entry.folder);
  if (!name) return std::nullopt;
  entry.name = *name;
  if (entry.folder) return entry.mode == 0755 ? std::optional(entry) : std::nullopt;
  // An unset size reads as 0, hence the separate question whether it is set. The sign is tested
  // before the cast, which would turn -1 into a huge unsigned number.
  const la_int64_t size = archive_entry_size(header);
  if (!archive_entry_size_is_set(header) || size < 0 ||
      static_cast<std::uint64_t>(size) > limits.max_file_bytes ||
      (entry.mode != 0755 && entry.mode != 0644)) {
    return std::nullopt;
  }
  entry.size = static_cast<std::uint64_t>(size);
  return entry;
}

Result<TarGzReader> TarGzReader::open(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(path));
  // On the heap because libarchive keeps this raw pointer, which must stay valid when the
  // TarGzReader is moved.
  auto source = std::make_unique<Source>();
  source->fd = std::move(fd);
  source->buffer = std::make_unique<std::byte[]>(vfs::kChunkSize);
  std::unique_ptr<struct archive, Closer> reader(archive_read_new());
  if (!reader) return fail(archive_error());
  if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
      archive_read_open(reader.get(), source.get(), nullptr, &TarGzReader::read_callback,
                        nullptr) != ARCHIVE_OK) {
    if (source->failure) return fail(*source->failure);
    return fail(archive_error());
  }
  return TarGzReader(std::move(source), std::move(reader));
}

la_ssize_t TarGzReader::read_callback(struct archive*, void* data, const void** block) {
  auto* source = static_cast<Source*>(data);
  auto got = vfs::read_some(source->fd.get(), {source->buffer.get(), vfs::kChunkSize});
  if (!got) {
    source->failure = std::move(got).error();
    return -1;
  }
  *block = source->buffer.get();
  // A count of 0 tells libarchive that the input has ended.
  return static_cast<la_ssize_t>(*got);
}

AppError TarGzReader::failure() const {
  return source_->failure ? *source_->failure : archive_error();
}

Result<archive_entry*> TarGzReader::next() {
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader_.get(), &header);
  if (status == ARCHIVE_EOF) return nullptr;
  if (status != ARCHIVE_OK) return fail(failure());
  // Only gzip: libarchive would also take a plain tar.
  if (!checked_filter_ && archive_filter_code(reader_.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return fail(archive_error());
  }
  // The filter belongs to the whole archive, so looking at it once, with the first header, is
  // enough.
  checked_filter_ = true;
  return header;
}

Result<void> TarGzReader::read_data(const Sink& sink) {
  // Blocks must follow each other: a hole (a sparse entry) is refused.
  la_int64_t position = 0;
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader_.get(), &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK) return fail(failure());
    // After a first block of 512 bytes the next must start at offset 512; one at 1024 would leave
    // a gap that the sink never hears of.
    if (offset != position) return fail(archive_error());
    position += static_cast<la_int64_t>(size);
    // The block is libarchive's memory and lasts only until the next read, so the sink must use or
    // copy it now. Its failure ends the loop.
    VORLANE_TRY(sink({static_cast<const std::byte*>(block), size}));
  }
}

}  // namespace vorlane_updater::archive
