// The MDX importer worker: reads the staged MDX with its MDD volumes and
// style sheets and hands the articles and resources to the host.
#include <chrono>
#include <cstdio>

#include "vorlane_mdx_import/import_dictionary.hpp"
#include "vorlane_mdx_import/worker_output.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_sdk/worker/worker_main.hpp"

namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::wire::NativePathV1;
using vorlane_module_sdk::worker::WorkerRun;

Result<std::filesystem::path> path_of(const vorlane_model::json::Value& value) {
  VORLANE_ASSIGN_OR_RETURN(auto native, vorlane_model::json::from_value<NativePathV1>(value));
  return native.to_path();
}

Result<vorlane_mdx_import::DictionarySources> sources_of(const vorlane_model::json::Value& grant) {
  // Both keys are checked before they are looked up below. An empty attachments array is valid and
  // leaves an MDX without volumes or style sheets; a missing one is an error.
  if (!grant.is_object() || !grant.contains("main") || !grant.contains("attachments") ||
      !grant["attachments"].is_array()) {
    return vorlane_model::error::fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  }
  vorlane_mdx_import::DictionarySources sources;
  VORLANE_ASSIGN_OR_RETURN(sources.mdx, path_of(grant["main"]));
  for (const auto& attachment : grant["attachments"]) {
    // One path that does not parse fails the whole grant, so no import runs with part of its
    // attachments.
    VORLANE_ASSIGN_OR_RETURN(auto path, path_of(attachment));
    sources.attachments.push_back(std::move(path));
  }
  return sources;
}

Result<vorlane_model::json::Value> run_import(WorkerRun& run) {
  using namespace std::chrono_literals;
  // Started ahead of the handshake, so that the wait for the start message is covered as well as
  // the import itself.
  run.start_heartbeats(2s);
  // The greeting goes out before the wait for the start message and names the contract this worker
  // speaks.
  VORLANE_TRY(run.send("hello", run.hello_body("import_contract")));
  VORLANE_ASSIGN_OR_RETURN(auto start, run.await_start());
  // Any other kind of request is refused before its body is parsed or a source is opened.
  if (start.type != "start") {
    return vorlane_model::error::fail("worker_operation_unsupported",
                                      "Импорт MDX не просматривает архивы");
  }
  VORLANE_ASSIGN_OR_RETURN(auto sources, sources_of(start.body));
  vorlane_mdx_import::WorkerOutput output(run);
  VORLANE_ASSIGN_OR_RETURN(auto summary, vorlane_mdx_import::import_dictionary(sources, output));
  // The counts go back as the result of the run; the articles and resources themselves travel
  // through the output.
  return vorlane_model::json::Value{{"entries", summary.entries},
                                    {"resources", summary.resources},
                                    {"warnings", summary.warnings}};
}

}  // namespace

int main(int argc, char** argv) {
  vorlane_module_sdk::worker::worker_main(argc, argv, run_import);
}
