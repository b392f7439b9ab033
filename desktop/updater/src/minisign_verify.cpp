/*
 * Checks minisign signatures against a file, a byte range or a hash computed earlier. All three
 * ways end in verify_hash, which holds the whole decision; the others only produce the BLAKE2b
 * hash it needs. Success returns the trusted comment, which by then is covered by a valid
 * signature.
 */
#include "vorlane_updater/minisign_verify.hpp"

#include <fcntl.h>
#include <sodium.h>

#include <vector>

#include "vorlane_model/crypto/sodium_ready.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_updater/blake2b_stream.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater::minisign {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace vfs = vorlane_model::fs;

namespace {

bool verifies(const std::array<std::uint8_t, kSignatureBytes>& signature,
              std::span<const std::uint8_t> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

}  // namespace

// Reads the file in chunks, so memory use does not grow with its size. The limit applies to the
// bytes really read: a file of exactly `limit` bytes passes, and one byte more is refused before
// its chunk is hashed.
Result<Hash> hash_file(const std::filesystem::path& path, std::uint64_t limit) {
  VORLANE_ASSIGN_OR_RETURN(auto fd, vfs::open_read(path));
  Blake2bStream stream;
  std::vector<std::byte> buffer(vfs::kChunkSize);
  std::uint64_t total = 0;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto got, vfs::read_some(fd.get(), buffer));
    if (got == 0) break;
    total += got;
    if (total > limit) return fail(signature_error());
    stream.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
  }
  return stream.finish();
}

Result<std::string> verify_hash(const PublicKey& key, const Signature& signature, const Hash& hash,
                                const Expectation& expected) {
  vorlane_model::detail::ensure_sodium_ready();
  // The key id is compared first, so a signature made with another key is refused without any
  // curve arithmetic.
  if (signature.key_id != key.key_id || !verifies(signature.signature, hash, key)) {
    return fail(signature_error());
  }
  // This must be the same byte string that sign_hash builds: the first signature, then the trusted
  // comment without its prefix or line end.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!verifies(signature.global_signature, global, key)) return fail(signature_error());
  // Compared only after the global signature has held, since until then the comment is unproven
  // text. An unset expectation accepts whatever comment was signed.
  if (expected.trusted_comment && *expected.trusted_comment != signature.trusted_comment) {
    return fail(signature_error());
  }
  return signature.trusted_comment;
}

Result<std::string> verify_file(const PublicKey& key, const Signature& signature,
                                const std::filesystem::path& path, std::uint64_t limit,
                                const Expectation& expected) {
  VORLANE_ASSIGN_OR_RETURN(auto hash, hash_file(path, limit));
  return verify_hash(key, signature, hash, expected);
}

// The bytes are already in memory, so there is no limit to apply here.
Result<std::string> verify_bytes(const PublicKey& key, const Signature& signature,
                                 std::span<const std::uint8_t> bytes, const Expectation& expected) {
  Blake2bStream stream;
  stream.update(bytes);
  return verify_hash(key, signature, stream.finish(), expected);
}

}  // namespace vorlane_updater::minisign
