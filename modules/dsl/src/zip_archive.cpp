/*
 * Opens a ZIP file through libzip and lists its members after checking them against rules on
 * names, links, encryption and size. The open call runs check over the whole directory before it
 * returns the archive, so a single bad record refuses the file. These checks rest on declared
 * sizes; MemberSource then holds the actual bytes to the same size while a member is read. Handle
 * owns the libzip archive, and the member sources read through it.
 */
#include "vorlane_dsl/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "vorlane_dsl/archive_errors.hpp"
#include "vorlane_dsl/read_limits.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_dsl {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

// The part must be valid UTF-8, which legal_zip_name checks first for the whole name. Refusing
// ".." keeps a name from climbing out of its folder, and refusing ":" also rules out drive
// prefixes such as "C:".
bool legal_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (std::size_t at = 0; at < part.size();) {
    const char32_t c = vorlane_model::text::next_code_point(part, at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') return false;
  }
  return true;
}

bool symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Attributes that cannot be read count as a link, so the member is refused.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
  // Unix archives keep the file mode in the upper 16 bits: 0xA1FF0000 shifted gives 0xA1FF, a link
  // with mode 0777.
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// A member read through libzip, held to its declared size.
class MemberSource final : public ByteSource {
 public:
  MemberSource(zip_file_t* file, std::uint64_t size) : file_(file), size_(size) {}
  ~MemberSource() override { zip_fclose(file_); }
  // The source owns its libzip file, and a copy would close it a second time.
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    const zip_int64_t count = zip_fread(file_, buffer.data(), buffer.size());
    if (count < 0) return std::unexpected(invalid_archive());
    read_ += static_cast<std::uint64_t>(count);
    if (read_ > size_) return std::unexpected(archive_limit());
    // A count of 0 means the end only if there was room to read into, hence the test for an empty
    // buffer. With 100 bytes declared and 60 delivered, the next read returns 0 and fails here.
    if (count == 0 && read_ != size_ && !buffer.empty()) {
      return fail("invalid_archive", "Размер файла ZIP не совпал с каталогом");
    }
    return static_cast<std::size_t>(count);
  }
  std::uint64_t position() const override { return read_; }
  std::uint64_t total() const override { return size_; }

 private:
  zip_file_t* file_;
  std::uint64_t size_;
  std::uint64_t read_ = 0;
};

}  // namespace

// Trailing slashes are dropped first, so the folder name "img/" is legal. Other empty parts are
// not: "/a" and "a//b" fail, and "a\..\b" fails on its middle part once the backslashes are
// turned.
bool legal_zip_name(std::string_view name) {
  if (!vorlane_model::text::is_valid_utf8(name)) return false;
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.ends_with('/')) text.pop_back();
  if (text.empty()) return false;
  for (std::size_t from = 0;;) {
    const std::size_t slash = text.find('/', from);
    // For the last part slash is npos; the length is then huge and substr clips it to the end of
    // the text.
    if (!legal_part(std::string_view(text).substr(from, slash - from))) return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

// The three signatures are those of a first member, of an archive without members and of a split
// archive.
bool looks_zip(std::span<const char> head) {
  if (head.size() < 4 || head[0] != 'P' || head[1] != 'K') return false;
  return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) ||
         (head[2] == 7 && head[3] == 8);
}

struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    // Discarding closes the archive without writing anything back.
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipArchive::~ZipArchive() = default;

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail if the path itself ends in a symbolic link.
  auto fd = vfs::file_system().open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (!fd) return std::unexpected(vorlane_model::error::AppError::from_errno(fd.error()));
  auto handle = std::make_unique<Handle>();
  // libzip owns a copy of the descriptor once it has opened the archive.
  const int copy = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(vorlane_model::error::AppError::from_errno(errno));
  int error = 0;
  handle->archive = zip_fdopen(copy, ZIP_RDONLY, &error);
  if (handle->archive == nullptr) {
    ::close(copy);
    return std::unexpected(invalid_archive());
  }
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(handle)));
  VORLANE_TRY(archive->check());
  return archive;
}

namespace {

// One directory record checked against the limits; `total` sums the
// declared sizes so far.
Result<ZipArchive::Member> checked_member(zip_t* archive, zip_uint64_t index,
                                          std::uint64_t& total) {
  zip_stat_t info;
  zip_stat_init(&info);
  // With this flag libzip guesses the encoding of an old name and returns it as UTF-8, the form
  // that the name check needs.
  if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &info) != 0 || info.name == nullptr) {
    return std::unexpected(invalid_archive());
  }
  const std::string_view name = info.name;
  if (!legal_zip_name(name) || symbolic_link(archive, index)) {
    return std::unexpected(unsafe_archive_path());
  }
  if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && info.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(archive_password_required());
  }
  // The total stays at or below the limit, so the subtraction cannot wrap, whereas adding a huge
  // declared size to the total could.
  if (info.size > kMaxUnpackedBytes - total) return std::unexpected(archive_limit());
  total += info.size;
  // A packed size of 0 counts as 1, so such a member may still declare up to kMaxPackRatio bytes.
  // The 128-bit product cannot overflow.
  const std::uint64_t packed = std::max<std::uint64_t>(1, info.comp_size);
  if (info.size > static_cast<unsigned __int128>(packed) * kMaxPackRatio) {
    return std::unexpected(archive_limit());
  }
  ZipArchive::Member member{std::string(name), index, info.size, false};
  // legal_zip_name changed only its own copy, so the slashes are turned again here, before the
  // folder test; "img\" is then seen as a folder.
  for (char& c : member.name) {
    if (c == '\\') c = '/';
  }
  member.folder = member.name.ends_with('/');
  return member;
}

}  // namespace

Result<void> ZipArchive::check() {
  const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  if (count < 0) return std::unexpected(invalid_archive());
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries) {
    return std::unexpected(archive_limit());
  }
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    VORLANE_ASSIGN_OR_RETURN(auto member, checked_member(handle_->archive, i, total));
    members_.push_back(std::move(member));
  }
  return {};
}

// The returned source reads through this archive's handle, so it must be used while the archive is
// alive.
Result<std::unique_ptr<ByteSource>> ZipArchive::open_member(const Member& member) {
  zip_file_t* file = zip_fopen_index(handle_->archive, member.index, 0);
  if (file == nullptr) return std::unexpected(invalid_archive());
  return std::make_unique<MemberSource>(file, member.size);
}

}  // namespace vorlane_dsl
