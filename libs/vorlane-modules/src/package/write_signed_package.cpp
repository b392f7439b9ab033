/*
 * Builds a signed module archive in two passes over the payload. The first pass measures and
 * hashes the sources to fill the manifest, which is then validated, serialized and signed; the
 * second writes manifest, signature and payload, hashing the payload again on the way. The
 * signature already covers the first pass's sizes and hashes, so a source that changes in between
 * ends the packaging with an error. Payload and manifest file list are matched by index and must
 * keep the same order.
 */
#include "vorlane_modules/package/write_signed_package.hpp"

#include <vector>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/package/validate_manifest.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules/zip/zip_writer.hpp"

namespace vorlane_modules::package {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleManifestV1;

namespace {

// Size and hash come from one descriptor, so both describe the same file even if the path is
// replaced meanwhile. A write between the two calls can still make them disagree; add_payload then
// fails, because no content satisfies both.
Result<ModuleFile> describe(const PayloadSource& source) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(source.file));
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().fstat(fd.get())));
  VORLANE_ASSIGN_OR_RETURN(auto sha256, vfs::fd_sha256(fd.get()));
  return ModuleFile{source.path, static_cast<std::uint64_t>(info.st_size), std::move(sha256),
                    source.executable};
}

Result<void> changed() {
  return fail("module_payload_changed", "Файл payload изменился во время упаковки");
}

// Streams one source into its entry; the bytes must still be those hashed.
Result<void> add_payload(zip::ZipWriter& writer, const PayloadSource& source,
                         const ModuleFile& listed) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(source.file));
  // Octal Unix modes: 0100000 marks a regular file, and the low digits give 755 to an executable
  // and 644 to the rest.
  VORLANE_TRY(writer.begin(
      {source.path, zip::ZipMethod::deflate, source.executable ? 0100755U : 0100644U}));
  vorlane_model::crypto::Sha256 hash;
  std::vector<std::byte> buffer(vfs::kChunkSize);
  std::uint64_t total = 0;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(const auto got, vfs::read_some(fd.get(), buffer));
    if (got == 0) break;
    const auto piece = std::span(buffer).first(got);
    total += got;
    // Stops a growing file before the surplus reaches the archive: with 10 bytes listed and reads
    // of 8 and 4, the total of 12 fails before the second piece is written.
    if (total > listed.bytes) return changed();
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), got));
    VORLANE_TRY(writer.chunk(piece));
  }
  // A file that shrank shows up only here, by its total; one of equal length but different content
  // is told apart by the hash.
  if (total != listed.bytes || hash.finish_hex() != listed.sha256) return changed();
  return writer.finish();
}

Result<vfs::UniqueFd> write_archive(vfs::UniqueFd file, const std::string& manifest_bytes,
                                    const std::string& signature_file,
                                    std::span<const PayloadSource> payload,
                                    const std::vector<ModuleFile>& listed) {
  zip::ZipWriter writer(std::move(file));
  VORLANE_TRY(writer.add({"module.json"}, manifest_bytes));
  VORLANE_TRY(writer.add({"module.sig"}, signature_file));
  for (std::size_t index = 0; index < payload.size(); ++index) {
    VORLANE_TRY(add_payload(writer, payload[index], listed[index]));
  }
  return writer.close();
}

}  // namespace

Result<void> write_signed_package(const std::filesystem::path& out, ModuleManifestV1 manifest,
                                  std::span<const PayloadSource> payload,
                                  const trust::SigningKey& key, std::string_view key_id) {
  // Entries supplied by the caller are dropped, since leftovers would shift the list against the
  // payload indexes.
  manifest.files.clear();
  for (const auto& source : payload) {
    VORLANE_ASSIGN_OR_RETURN(auto file, describe(source));
    manifest.files.push_back(std::move(file));
  }
  VORLANE_TRY(validate_manifest(manifest));
  // Serialized once, so the string that is signed is the very string stored as module.json.
  const std::string manifest_bytes = vorlane_model::json::to_compact(manifest);
  const std::string signature = key.signature_file(key_id, trust::kModuleTag, manifest_bytes);

  return vfs::write_file_durable(out, [&](vfs::UniqueFd file) {
    return write_archive(std::move(file), manifest_bytes, signature, payload, manifest.files);
  });
}

}  // namespace vorlane_modules::package
