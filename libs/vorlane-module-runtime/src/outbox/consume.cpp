#include "vorlane_module_runtime/outbox/consume.hpp"

#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"
#include "vorlane_module_runtime/outbox/outbox_errors.hpp"

namespace vorlane_module_runtime::outbox {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::import::ImportRecordV1;

// A worker that kept a checked file open can still write to it: the file
// must still be the size that was checked once it has been read. Fewer
// bytes than declared read back: it shrank (its content is not the one
// hashed); a size other than declared now: it grew or shrank meanwhile.
Result<void> unchanged_since_check(const VerifiedFile& file, std::uint64_t declared,
                                   std::optional<std::uint64_t> read) {
  if (read && *read != declared) return fail("worker_outbox_hash", "Неверный хеш outbox");
  VORLANE_ASSIGN_OR_RETURN(const auto size, vorlane_model::fs::file_size(file.fd.get()));
  if (size != declared) return fail(bad_outbox_path());
  return {};
}

// Closes a file taken over and deletes it: its bytes have been handed on.
void discard(VerifiedFile& file) {
  file.fd.reset();
  (void)vorlane_model::fs::file_system().unlink(file.path);
}

}  // namespace

Result<void> consume(const RunFolders& folders,
                     const vorlane_module_contracts::wire::OutboxRefV1& ref,
                     vorlane_model::import::ImportSink& sink,
                     const vorlane_model::import::CancelToken& cancel,
                     std::optional<std::uint64_t> canary_budget) {
  if (ref.type != "records") return fail("worker_outbox_invalid", "Ожидался batch статей");
  VORLANE_ASSIGN_OR_RETURN(auto batch, take_over(folders, ref, "batch", cancel, canary_budget));
  vorlane_model::fs::step("worker.batch.taken");
  std::size_t resources = 0;
  const auto deliver = [&](const ImportRecordV1::Resource& record,
                           vorlane_model::import::ImportSink& receiver) -> Result<void> {
    const std::string name = "resource-" + std::to_string(++resources);
    VORLANE_ASSIGN_OR_RETURN(auto file,
                             take_over(folders, record.artifact, name, cancel, canary_budget));
    auto handed = receiver.resource({record.key, file.path});
    auto unchanged = unchanged_since_check(file, record.artifact.bytes, std::nullopt);
    discard(file);
    VORLANE_TRY(handed);
    return unchanged;
  };
  vorlane_module_contracts::wire::BufferedInput input(batch.fd.get());
  input.read_at_most(ref.bytes);
  auto taken =
      vorlane_module_contracts::import::take_records_file(input, ref.bytes, sink, cancel, deliver);
  // A change of the file explains whatever reading it gave; a failure that
  // stopped the reading early says nothing about its length.
  auto unchanged = unchanged_since_check(batch, ref.bytes,
                                         taken ? std::optional(input.bytes_read()) : std::nullopt);
  discard(batch);
  vorlane_model::fs::step("worker.batch.fed");
  VORLANE_TRY(unchanged);
  return taken;
}

}  // namespace vorlane_module_runtime::outbox
