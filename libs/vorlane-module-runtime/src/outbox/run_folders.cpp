#include "vorlane_module_runtime/outbox/run_folders.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_runtime/outbox/outbox_errors.hpp"
#include "vorlane_module_runtime/outbox/verify_cancellable.hpp"

namespace vorlane_module_runtime::outbox {

vorlane_model::error::AppError bad_outbox_path() {
  return {"worker_outbox_invalid", "Некорректный путь outbox"};
}

vorlane_model::error::Result<VerifiedFile> take_over(
    const RunFolders& folders, const vorlane_module_contracts::wire::OutboxRefV1& ref,
    const std::filesystem::path& private_name, const vorlane_model::import::CancelToken& cancel,
    std::optional<std::uint64_t> canary_budget) {
  VORLANE_TRY(check_reference(ref, cancel, canary_budget));
  // A link is moved as a link and then refused by the check below.
  VORLANE_TRY(vorlane_model::fs::as_result(vorlane_model::fs::file_system().rename(
      folders.outbox / ref.path, folders.private_folder / private_name,
      vorlane_model::fs::RenameMode::exclusive)));
  auto moved = ref;
  moved.path = private_name.string();
  auto file = verify_cancellable(folders.private_folder, moved, cancel, canary_budget);
  // A refused file is of no further use, and its name is free for the next.
  if (!file) (void)vorlane_model::fs::file_system().unlink(folders.private_folder / private_name);
  return file;
}

}  // namespace vorlane_module_runtime::outbox
