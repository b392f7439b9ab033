/*
 * Runs a worker program from command line to exit status, turning the body's result into the
 * closing message.
 */
#include "vorlane_module_sdk/worker/worker_main.hpp"

#include <unistd.h>

#include <cstdio>

#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_sdk::worker {

void worker_main(int argc, char** argv, const WorkerBody& body) {
  auto run = WorkerRun::from_command_line(argc, argv);
  if (!run) {
    std::fprintf(stderr, "%s\n", run.error().text().c_str());
    std::fflush(nullptr);
    ::_exit(2);
  }
  auto outcome = body(**run);
  if (!outcome) std::fprintf(stderr, "%s\n", outcome.error().text().c_str());
  const bool sent =
      outcome ? (*run)->send("complete", std::move(*outcome)).has_value()
              : (*run)->send("error", vorlane_model::json::to_value(outcome.error())).has_value();
  // `_exit` does not flush stdio buffers, so it is done here. It also skips the run's destructor,
  // which would join the threads.
  std::fflush(nullptr);
  ::_exit(sent && outcome ? 0 : 1);
}

}  // namespace vorlane_module_sdk::worker
