#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "aes_authentication.hpp"
#include "staging_steps.hpp"
#include "vorlane_desktop/import_sources/legal_names.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_modules/zip/central_names.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"
#include "zip_archive.hpp"

namespace vorlane_desktop::import_sources {
namespace {

using detail::limit_exceeded;
using detail::still_open;
using detail::UnlessKept;
using detail::zip_error;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_modules::zip::CentralName;

int archive_code(zip_t* archive) {
  return zip_error_code_zip(zip_get_error(archive));
}

bool is_aes(std::uint16_t method) {
  return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

struct EntryFacts {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  std::uint16_t encryption = ZIP_EM_NONE;
  bool zero_crc = false;  // a stored CRC of 0, as AE-2 entries keep it

  [[nodiscard]] bool encrypted() const { return encryption != ZIP_EM_NONE; }
  [[nodiscard]] bool relies_on_authentication() const { return zero_crc && is_aes(encryption); }
};

std::unexpected<AppError> unsafe_names() {
  return std::unexpected(
      AppError("unsafe_archive_path", "ZIP содержит недопустимые имена или ссылки"));
}

bool decryptable(std::uint16_t method) {
  return method == ZIP_EM_NONE || method == ZIP_EM_TRAD_PKWARE || is_aes(method);
}

// Any byte below 0x20, or DEL. Legacy code pages keep their letters above
// 0x7F, so only these bytes are refused before the name is decoded.
bool has_control_byte(std::string_view bytes) {
  return std::ranges::any_of(bytes, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// libzip's own undecoded name for the stored record: its bytes with NULs
// read as blanks, as libzip reads them, or the record's Unicode Path name up
// to a NUL. Anything else means libzip read another directory than the one
// whose bytes were checked.
bool same_record(zip_t* archive, std::uint64_t index, const CentralName& stored) {
  const char* seen = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (seen == nullptr) return false;
  std::string blanked = stored.raw;
  std::ranges::replace(blanked, '\0', ' ');
  if (blanked == seen) return true;
  if (!stored.unicode_path) return false;
  const std::string_view unicode(*stored.unicode_path);
  return unicode.substr(0, unicode.find('\0')) == seen;
}

// The stored bytes, the whole of their length, are checked before libzip
// decodes them: its guess reads an unflagged name as CP437, which turns a
// control byte into a printable sign, and it reads a NUL as a blank.
Result<void> check_stored_name(zip_t* archive, std::uint64_t index, const CentralName& stored) {
  if (!same_record(archive, index, stored)) return std::unexpected(zip_error(ZIP_ER_INCONS));
  if (has_control_byte(stored.raw)) return unsafe_names();
  if (stored.unicode_path && has_control_byte(*stored.unicode_path)) return unsafe_names();
  return {};
}

Result<EntryFacts> facts(zip_t* archive, std::uint64_t index, const CentralName& stored) {
  VORLANE_TRY(check_stored_name(archive, index, stored));
  zip_stat_t stat;
  zip_stat_init(&stat);
  constexpr auto kNeeded =
      ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_ENCRYPTION_METHOD;
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    return std::unexpected(zip_error(archive_code(archive)));
  }
  if ((stat.valid & kNeeded) != kNeeded) return std::unexpected(zip_error(ZIP_ER_INCONS));
  if (detail::is_link_entry(archive, index) || !legal_zip_name(stat.name)) return unsafe_names();
  // A bomb declares far more than its compressed bytes could honestly hold.
  const std::uint64_t compressed = std::max<std::uint64_t>(stat.comp_size, 1);
  if (stat.size / kMaxZipRatio > compressed ||
      (stat.size / kMaxZipRatio == compressed && stat.size % kMaxZipRatio != 0)) {
    return std::unexpected(limit_exceeded());
  }
  // Only the methods libzip decrypts are opened: libzip 1.7.3 leaks the
  // entry's source chain when an open fails on any other.
  if (!decryptable(stat.encryption_method)) return std::unexpected(zip_error(ZIP_ER_ENCRNOTSUPP));
  const bool zero_crc = (stat.valid & ZIP_STAT_CRC) != 0 && stat.crc == 0;
  return EntryFacts{stat.name, stat.size, stat.comp_size, stat.encryption_method, zero_crc};
}

// The name an entry is re-packed under; folders are not re-packed.
std::optional<std::string> repacked_name(const std::string& name) {
  if (name.ends_with('/') || name.ends_with('\\')) return std::nullopt;
  std::string slashed = name;
  std::ranges::replace(slashed, '\\', '/');
  return slashed;
}

// The directory's names as stored, read past libzip from the same file.
Result<std::vector<CentralName>> stored_names(const detail::MeasuredZip& opened) {
  auto names = vorlane_modules::zip::read_central_names(opened.file.get(), kMaxZipEntries);
  if (names) return std::move(*names);
  const auto& error = names.error();
  if (error.fault == vorlane_modules::zip::ZipFault::io) return std::unexpected(error.io);
  if (error.fault == vorlane_modules::zip::ZipFault::limit)
    return std::unexpected(limit_exceeded());
  return std::unexpected(zip_error(ZIP_ER_INCONS));
}

// Every check on the central directory, before anything is written.
// Entries whose data overlap each pass the ratio and together could claim
// 32 GiB from a small file, so their compressed sizes must fit in the file.
// Two entries of one re-packed name would leave an importer picking a member
// by name with either of them.
Result<std::vector<EntryFacts>> check_directory(const detail::MeasuredZip& opened,
                                                const std::optional<std::string>& password,
                                                const std::atomic<bool>& closed) {
  zip_t* archive = opened.archive.get();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::unexpected(zip_error(archive_code(archive)));
  if (static_cast<std::uint64_t>(count) > kMaxZipEntries) return std::unexpected(limit_exceeded());
  VORLANE_ASSIGN_OR_RETURN(const auto stored, stored_names(opened));
  if (stored.size() != static_cast<std::uint64_t>(count))
    return std::unexpected(zip_error(ZIP_ER_INCONS));
  std::vector<EntryFacts> entries;
  std::unordered_set<std::string> names;
  std::uint64_t total = 0;
  std::uint64_t compressed = 0;
  for (std::uint64_t index = 0; index < static_cast<std::uint64_t>(count); ++index) {
    VORLANE_TRY(still_open(closed));
    VORLANE_ASSIGN_OR_RETURN(EntryFacts entry, facts(archive, index, stored[index]));
    if (entry.encrypted() && !password) {
      return std::unexpected(AppError("archive_password_required", "Введите пароль ZIP"));
    }
    if (entry.size > kMaxSourceBytes - total) return std::unexpected(limit_exceeded());
    if (entry.compressed > opened.length - compressed) return std::unexpected(limit_exceeded());
    auto name = repacked_name(entry.name);
    if (name && !names.insert(std::move(*name)).second) return unsafe_names();
    total += entry.size;
    compressed += entry.compressed;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool invalid_data(int code) {
  return code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_CRC || code == ZIP_ER_ZLIB ||
         code == ZIP_ER_INCONS || code == ZIP_ER_COMPRESSED_DATA;
}

Result<detail::ZipEntryFile> open_entry(zip_t* archive, std::uint64_t index,
                                        const EntryFacts& entry,
                                        const std::optional<std::string>& password) {
  zip_file_t* file = entry.encrypted()
                         ? zip_fopen_index_encrypted(archive, index, 0, password->c_str())
                         : zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::unexpected(zip_error(archive_code(archive)));
  return detail::ZipEntryFile(file);
}

std::unexpected<AppError> size_mismatch() {
  return std::unexpected(AppError("invalid_archive", "Размер файла ZIP не совпал с каталогом"));
}

// One entry being read: where it is and what opens it.
struct EntryRead {
  zip_t* archive;
  std::uint64_t index;
  const EntryFacts& entry;
  const std::optional<std::string>& password;
};

// A failed read at `copied` bytes, or the entry's end when libzip refused
// only the CRC of an AE-2 entry whose data is complete and authentic: its
// CRC is stored as 0 and libzip reports a changed authentication code as
// the same CRC error, so the code is checked again here.
Result<void> read_failure(const EntryRead& read, int code, std::uint64_t copied,
                          const std::atomic<bool>& closed) {
  const EntryFacts& entry = read.entry;
  if (code == ZIP_ER_INCONS && copied != entry.size) return size_mismatch();
  if (code == ZIP_ER_CRC && copied == entry.size && entry.relies_on_authentication()) {
    VORLANE_ASSIGN_OR_RETURN(const bool authentic,
                             detail::aes_entry_authentic(read.archive, read.index, entry.encryption,
                                                         entry.compressed, *read.password, closed));
    if (authentic) return {};
  }
  if (entry.encrypted() && invalid_data(code))
    return std::unexpected(zip_error(ZIP_ER_WRONGPASSWD));
  return std::unexpected(zip_error(ZIP_ER_READ));
}

// Copies the entry counting its bytes against its declared size: libzip
// yields bytes past a declared size that is too small.
Result<void> copy_entry(zip_file_t* file, const EntryRead& read,
                        vorlane_modules::zip::ZipWriter& writer, const std::atomic<bool>& closed) {
  std::array<std::byte, kCopyStepBytes> buffer;
  std::uint64_t copied = 0;
  while (true) {
    VORLANE_TRY(still_open(closed));
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      VORLANE_TRY(read_failure(read, zip_error_code_zip(zip_file_get_error(file)), copied, closed));
      break;
    }
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > read.entry.size - copied) {
      return std::unexpected(limit_exceeded());
    }
    copied += static_cast<std::uint64_t>(got);
    VORLANE_TRY(
        writer.chunk(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(got))));
  }
  if (copied != read.entry.size) return size_mismatch();
  return {};
}

// The re-packed copy, stored and unencrypted, with slashes for separators.
Result<std::vector<std::string>> repack(zip_t* archive, const std::vector<EntryFacts>& entries,
                                        const std::optional<std::string>& password,
                                        vorlane_modules::zip::ZipWriter& writer,
                                        const std::atomic<bool>& closed) {
  std::vector<std::string> names;
  for (std::uint64_t index = 0; index < entries.size(); ++index) {
    VORLANE_TRY(still_open(closed));
    const EntryFacts& entry = entries[index];
    VORLANE_ASSIGN_OR_RETURN(detail::ZipEntryFile file,
                             open_entry(archive, index, entry, password));
    auto name = repacked_name(entry.name);
    if (!name) continue;
    VORLANE_TRY(writer.begin({.name = *name,
                              .method = vorlane_modules::zip::ZipMethod::stored,
                              .may_exceed_4gib = entry.size >= 0xFFFF'FFFFull}));
    VORLANE_TRY(copy_entry(file.get(), {archive, index, entry, password}, writer, closed));
    VORLANE_TRY(writer.finish());
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace

Result<PreparedZip> prepare_zip(const std::filesystem::path& source,
                                const std::filesystem::path& workspace, std::size_t index,
                                const std::optional<std::string>& password,
                                const std::atomic<bool>& closed) {
  VORLANE_ASSIGN_OR_RETURN(detail::MeasuredZip opened, detail::open_measured_zip(source));
  VORLANE_ASSIGN_OR_RETURN(auto entries, check_directory(opened, password, closed));
  zip_t* archive = opened.archive.get();
  VORLANE_ASSIGN_OR_RETURN(auto fresh,
                           vorlane_model::fs::create_fresh_file(workspace, ".tmp", 0644));
  UnlessKept temporary(fresh.path);
  vorlane_modules::zip::ZipWriter writer(std::move(fresh.fd));
  VORLANE_ASSIGN_OR_RETURN(auto names, repack(archive, entries, password, writer, closed));
  VORLANE_ASSIGN_OR_RETURN(vorlane_model::fs::UniqueFd written, writer.close());
  VORLANE_TRY(vorlane_model::fs::full_flush(written.get()));
  written.reset();
  vorlane_model::fs::step("staging.zip.written");
  auto target = workspace / ("archive-" + std::to_string(index) + ".zip");
  VORLANE_TRY(vorlane_model::fs::rename_exclusive(temporary.path(), target));
  temporary.keep();
  vorlane_model::fs::step("staging.zip.renamed");
  // A failure reported leaves nothing under the final name either.
  UnlessKept placed(target);
  VORLANE_TRY(vorlane_model::fs::sync_directory(workspace));
  placed.keep();
  return PreparedZip{std::move(target), std::move(names)};
}

}  // namespace vorlane_desktop::import_sources
