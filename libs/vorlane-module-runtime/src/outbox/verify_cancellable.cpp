/*
 * Opens an announced file, proves that it has the announced size and SHA-256 digest, and answers
 * the open descriptor rewound to its start. Cancellation, budget and name are checked before
 * anything is opened, the size before hashing, and the digest last. The descriptor returned is the
 * one that was hashed, whereas its path may name another file by then.
 */
#include "vorlane_module_runtime/outbox/verify_cancellable.hpp"

#include <fcntl.h>

#include <memory>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_runtime/outbox/outbox_errors.hpp"
#include "vorlane_module_runtime/outbox/outbox_name.hpp"

namespace vorlane_module_runtime::outbox {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

// The digest of the whole file, refusing it as soon as it outgrows `bytes`.
Result<std::string> bounded_digest(int fd, std::uint64_t bytes,
                                   const vorlane_model::import::CancelToken& cancel) {
  auto buffer = std::make_unique<std::byte[]>(vorlane_model::fs::kChunkSize);
  vorlane_model::crypto::Sha256 digest;
  std::uint64_t total = 0;
  for (;;) {
    // Checked before each chunk, so a cancel does not wait for a large file to be hashed.
    VORLANE_TRY(cancel.check());
    VORLANE_ASSIGN_OR_RETURN(
        const std::size_t got,
        vorlane_model::fs::read_some(
            fd, std::span<std::byte>(buffer.get(), vorlane_model::fs::kChunkSize)));
    if (got == 0) break;
    total += got;
    // The size was right at opening, so this stops a file that grows while being read; the excess
    // chunk is not hashed.
    if (total > bytes) return fail(bad_outbox_path());
    digest.update(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.get()), got));
  }
  // The file ended early, for example 90 bytes read of 100 announced: the digest could not match,
  // so it is reported as a hash error.
  if (total != bytes) return fail("worker_outbox_hash", "Неверный хеш outbox");
  return digest.finish_hex();
}

}  // namespace

Result<void> check_reference(const vorlane_module_contracts::wire::OutboxRefV1& ref,
                             const vorlane_model::import::CancelToken& cancel,
                             std::optional<std::uint64_t> canary_budget) {
  VORLANE_TRY(cancel.check());
  // Tests the announced size, before the file is touched; a size equal to the budget passes. The
  // real file is held to the announced size later.
  if (canary_budget && ref.bytes > *canary_budget) {
    return fail("worker_canary_failed", "Артефакт canary превысил бюджет");
  }
  if (!is_outbox_name(ref.path)) return fail(bad_outbox_path());
  return {};
}

Result<VerifiedFile> verify_cancellable(const std::filesystem::path& folder,
                                        const vorlane_module_contracts::wire::OutboxRefV1& ref,
                                        const vorlane_model::import::CancelToken& cancel,
                                        std::optional<std::uint64_t> canary_budget) {
  // With AT_FDCWD the file is opened by its full path rather than by its bare name in a held
  // folder.
  return verify_cancellable_at(AT_FDCWD, folder, ref, cancel, canary_budget);
}

Result<VerifiedFile> verify_cancellable_at(int folder_fd, const std::filesystem::path& folder,
                                           const vorlane_module_contracts::wire::OutboxRefV1& ref,
                                           const vorlane_model::import::CancelToken& cancel,
                                           std::optional<std::uint64_t> canary_budget) {
  // `take_over` has run this on the worker's name before moving the file; here it covers the
  // private name, and callers that come directly.
  VORLANE_TRY(check_reference(ref, cancel, canary_budget));
  // The name is checked to be plain, so it stays inside the folder.
  const auto opened = folder_fd == AT_FDCWD ? folder / ref.path : std::filesystem::path(ref.path);
  VORLANE_ASSIGN_OR_RETURN(auto file,
                           vorlane_model::fs::open_regular_no_follow_at(
                               folder_fd, opened, {bad_outbox_path(), bad_outbox_path()}));
  if (file.size != ref.bytes) return fail(bad_outbox_path());
  VORLANE_ASSIGN_OR_RETURN(const auto digest, bounded_digest(file.fd.get(), ref.bytes, cancel));
  if (digest != ref.sha256) return fail("worker_outbox_hash", "Неверный хеш outbox");
  // Hashing left the offset at the end, so without this the next reader would get no bytes.
  VORLANE_TRY(
      vorlane_model::fs::as_result(vorlane_model::fs::file_system().seek(file.fd.get(), 0)));
  return VerifiedFile{std::move(file.fd), folder / ref.path};
}

}  // namespace vorlane_module_runtime::outbox
