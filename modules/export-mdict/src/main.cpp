// The MDX/MDD export worker: writes the granted dictionary package as an
// MDict pair into the job's output folder.
#include <chrono>
#include <cstdio>

#include "vorlane_mdict_export/export_package.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_sdk/worker/worker_main.hpp"

namespace {

using vorlane_model::error::Result;
using vorlane_module_sdk::worker::WorkerRun;

// Carries one job from greeting to result: hello goes out, the start message comes in, its body is
// decoded as the grant, and the export result goes back to worker_main as JSON. An error at any
// step is returned in its place.
Result<vorlane_model::json::Value> run_export(WorkerRun& run) {
  using namespace std::chrono_literals;
  run.start_heartbeats(2s);
  VORLANE_TRY(run.send("hello", run.hello_body("export_contract")));
  VORLANE_ASSIGN_OR_RETURN(auto start, run.await_start());
  // Checked before decoding, because only the body of a start_export message is read as a grant.
  if (start.type != "start_export") {
    return vorlane_model::error::fail("worker_operation_unsupported",
                                      "Модуль только экспортирует словари в MDX/MDD");
  }
  VORLANE_ASSIGN_OR_RETURN(
      const auto grant,
      vorlane_model::json::from_value<vorlane_module_contracts::export_::ExportGrantV1>(
          start.body));
  vorlane_mdict_export::ExportCounts counts;
  VORLANE_ASSIGN_OR_RETURN(auto result, vorlane_mdict_export::export_package(
                                            grant, *run.outbox(), run.cancel_token(), counts));
  // The totals go to stderr only; the returned JSON is built from the result alone. The casts make
  // the arguments match %llu whatever integer type the counts have.
  std::fprintf(stderr, "exported %llu articles, %llu links, %llu resources; %llu keys skipped\n",
               static_cast<unsigned long long>(counts.articles),
               static_cast<unsigned long long>(counts.links),
               static_cast<unsigned long long>(counts.resources),
               static_cast<unsigned long long>(counts.skipped_keys));
  return vorlane_model::json::to_value(result);
}

}  // namespace

int main(int argc, char** argv) {
  vorlane_module_sdk::worker::worker_main(argc, argv, run_export);
}
