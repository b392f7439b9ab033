/*
 * Builds test packages and alters finished archives. write_package derives the manifest bytes,
 * signs them and sends manifest, signature, payload and extra entries through one ZipWriter in
 * that order. For damage the writer cannot produce, a test loads the archive with read_bytes,
 * edits it in memory with patch_central and stores it with write_bytes. The patching finds its
 * record from the end of the archive and relies on fixed ZIP field offsets.
 */
#include "vorlane_modules_testing/package_writer.hpp"

#include <fcntl.h>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules_testing {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_modules::zip::ZipEntryOptions;
using vorlane_modules::zip::ZipWriter;

namespace {

// ZIP layout: the signature that opens a central record, its fixed part before the name, and the
// end record without a comment.
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;

// Reads a little-endian number, so the bytes 50 4b 01 02 give 0x02014b50. The cast keeps bytes
// from 0x80 up from being sign-extended. Nothing checks the range; `at + width` must lie within
// `bytes`.
std::uint32_t get(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Stores the low `width` bytes, lowest first, and drops higher ones: 0x1234 with width 2 becomes
// 34 12.
void set(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The offset of the first central record named `name`, if any.
std::optional<std::size_t> find_central(const std::string& archive, std::string_view name) {
  if (archive.size() < kEndRecordSize) return std::nullopt;
  // Holds only without an archive comment, which would push the end record forward.
  const std::size_t end = archive.size() - kEndRecordSize;
  std::size_t at = get(archive, end + 16, 4);
  while (at + kCentralHeaderSize <= end && get(archive, at, 4) == kCentralSignature) {
    const std::size_t name_length = get(archive, at + 28, 2);
    if (std::string_view(archive).substr(at + kCentralHeaderSize, name_length) == name) return at;
    // Name, extra field and comment follow the fixed part. For "module.json" with neither of the
    // other two, the step is 46 + 11 = 57 bytes.
    at += kCentralHeaderSize + name_length + get(archive, at + 30, 2) + get(archive, at + 32, 2);
  }
  return std::nullopt;
}

Result<void> add_payload(ZipWriter& writer, const PayloadFile& file) {
  // The default modes carry the regular-file type bits as well as the permissions.
  ZipEntryOptions options{file.entry_name.value_or(file.path), file.method,
                          file.mode.value_or(file.executable ? 0100755U : 0100644U)};
  return writer.add(std::move(options), file.content);
}

}  // namespace

ModuleFile listed_file(const PayloadFile& file) {
  return {file.path, file.listed_bytes.value_or(file.content.size()),
          file.listed_sha256.value_or(vorlane_model::crypto::sha256_hex(file.content)),
          file.listed_executable.value_or(file.executable)};
}

std::string manifest_bytes(const PackageSpec& spec) {
  if (spec.manifest_bytes) return *spec.manifest_bytes;
  // A copy, so filling in `files` leaves the caller's spec as it was.
  auto manifest = spec.manifest;
  if (!spec.keep_manifest_files) {
    manifest.files.clear();
    for (const auto& file : spec.payload) manifest.files.push_back(listed_file(file));
  }
  return vorlane_model::json::to_compact(manifest);
}

Result<void> write_package(const std::filesystem::path& path, const PackageSpec& spec) {
  auto fd =
      vorlane_model::fs::file_system().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!fd) return std::unexpected(AppError::from_errno(fd.error()));
  ZipWriter writer(std::move(*fd));
  // Needed even when the manifest entry is omitted, because the signature covers these bytes by
  // default.
  const auto manifest = manifest_bytes(spec);
  if (!spec.omit_manifest) VORLANE_TRY(writer.add({"module.json", spec.metadata_method}, manifest));
  if (!spec.omit_signature) {
    // value_or evaluates its argument first, so `spec.key` must point to a key even when
    // `signature_file` is given.
    const auto signature = spec.signature_file.value_or(
        spec.key->signature_file(spec.key_id, spec.tag, spec.signed_bytes.value_or(manifest)));
    VORLANE_TRY(writer.add({"module.sig", spec.metadata_method}, signature));
  }
  for (const auto& file : spec.payload) VORLANE_TRY(add_payload(writer, file));
  for (const auto& [options, content] : spec.extra_entries) {
    VORLANE_TRY(writer.add(options, content));
  }
  VORLANE_TRY(writer.close());
  return {};
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vorlane_model::fs::open_read(path));
  std::string bytes;
  std::string buffer(vorlane_model::fs::kChunkSize, '\0');
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(
        const auto got,
        vorlane_model::fs::read_some(fd.get(), std::as_writable_bytes(std::span(buffer))));
    if (got == 0) return bytes;
    // A read may fill only part of the buffer, so just the bytes received are appended.
    bytes.append(buffer.data(), got);
  }
}

Result<void> write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  auto fd =
      vorlane_model::fs::file_system().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!fd) return std::unexpected(AppError::from_errno(fd.error()));
  return vorlane_model::fs::write_all(fd->get(), bytes);
}

// Changes the central record alone. The local header keeps its old values, so the two can disagree
// afterwards.
bool patch_central(std::string& archive, std::string_view name, const CentralPatch& patch) {
  const auto at = find_central(archive, name);
  if (!at) return false;
  if (patch.made_by) set(archive, *at + 4, *patch.made_by, 2);
  if (patch.flags) set(archive, *at + 8, *patch.flags, 2);
  if (patch.method) set(archive, *at + 10, *patch.method, 2);
  if (patch.external_attributes) set(archive, *at + 38, *patch.external_attributes, 4);
  if (patch.local_header_offset) set(archive, *at + 42, *patch.local_header_offset, 4);
  if (patch.uncompressed_size) set(archive, *at + 24, *patch.uncompressed_size, 4);
  const std::size_t name_length = get(archive, *at + 28, 2);
  // The length field at offset 28 is not updated, so a name of another length would misplace what
  // follows it.
  if (patch.name) archive.replace(*at + kCentralHeaderSize, name_length, *patch.name);
  if (patch.extra) {
    const std::size_t extra_length = get(archive, *at + 30, 2);
    // New records go behind the existing extra data. Local headers and the directory's start lie
    // before this point, so their offsets stay valid.
    archive.insert(*at + kCentralHeaderSize + name_length + extra_length, *patch.extra);
    set(archive, *at + 30, static_cast<std::uint32_t>(extra_length + patch.extra->size()), 2);
    // The insertion moved the end record, so its place is computed anew. Adding 4 bytes to a
    // 57-byte directory moves it by 4 and makes the stored directory size 61.
    const std::size_t end = archive.size() - kEndRecordSize;
    set(archive, end + 12,
        static_cast<std::uint32_t>(get(archive, end + 12, 4) + patch.extra->size()), 4);
  }
  return true;
}

}  // namespace vorlane_modules_testing
