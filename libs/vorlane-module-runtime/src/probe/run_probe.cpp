#include "vorlane_module_runtime/probe/run_probe.hpp"

#include <optional>
#include <system_error>
#include <thread>

namespace vorlane_module_runtime::probe {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

Result<void> run_probe(const CanaryWork& work, const CancelToken& caller) {
  const CancelToken cancel;
  // The caller's token may outlive the probe; its callback holds only a copy
  // of the probe's own token, which a late cancel then sets harmlessly.
  caller.on_cancel([cancel] { cancel.cancel(); });
  if (caller.is_cancelled()) cancel.cancel();
  std::optional<Result<void>> answer;
  try {
    // Joined before `answer` is read: the probe answers only once the
    // canary's worker is dead and its temporary folder gone.
    std::jthread canary([&answer, &work, cancel] {
      try {
        answer = work(cancel);
      } catch (...) {
        // The thread ends without an answer, reported below.
      }
    });
  } catch (const std::system_error&) {
    return fail("worker_probe_failed", "Не удалось запустить поток probe");
  }
  if (!answer) return fail("worker_probe_failed", "Поток probe завершился");
  return std::move(*answer);
}

}  // namespace vorlane_module_runtime::probe
