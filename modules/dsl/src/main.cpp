// The DSL importer's worker program: one run per start, over the worker
// protocol on standard input and output.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "outbox_output.hpp"
#include "vorlane_dsl/dsl_import.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_sdk/worker/worker_run.hpp"

namespace {

using vorlane_model::error::Result;
using vorlane_model::json::Value;
using vorlane_module_sdk::worker::WorkerRun;

// The key must already be known to exist: source_of checks both names it passes here before the
// first call.
Result<std::filesystem::path> path_at(const Value& grant, const char* key) {
  VORLANE_ASSIGN_OR_RETURN(
      auto native,
      vorlane_model::json::from_value<vorlane_module_contracts::wire::NativePathV1>(grant.at(key)));
  return native.to_path();
}

// A grant without one of the three required fields is refused before a path is read. The
// attachments may be left out, but one attachment that does not parse fails the whole grant.
Result<vorlane_dsl::DslSource> source_of(const Value& grant) {
  if (!grant.is_object() || !grant.contains("main") || !grant.contains("scratch_dir") ||
      !grant.contains("options")) {
    return vorlane_model::error::fail("worker_grant_invalid", "Некорректный grant импорта");
  }
  vorlane_dsl::DslSource source;
  VORLANE_ASSIGN_OR_RETURN(source.main, path_at(grant, "main"));
  VORLANE_ASSIGN_OR_RETURN(source.scratch, path_at(grant, "scratch_dir"));
  for (const auto& attachment : grant.value("attachments", Value::array())) {
    VORLANE_ASSIGN_OR_RETURN(
        auto native,
        vorlane_model::json::from_value<vorlane_module_contracts::wire::NativePathV1>(attachment));
    VORLANE_ASSIGN_OR_RETURN(auto path, native.to_path());
    source.attachments.push_back(std::move(path));
  }
  VORLANE_ASSIGN_OR_RETURN(
      auto options,
      vorlane_model::json::from_value<vorlane_model::import::ImportOptions>(grant.at("options")));
  source.encoding = std::move(options.encoding);
  // A null or other non-string value is passed over without an error, and the field keeps its
  // default.
  if (const auto member = grant.find("archive_member");
      member != grant.end() && member->is_string()) {
    source.archive_member = member->get<std::string>();
  }
  return source;
}

Result<Value> run_import(WorkerRun& run, const Value& grant) {
  VORLANE_ASSIGN_OR_RETURN(auto source, source_of(grant));
  vorlane_dsl::OutboxOutput output(run);
  VORLANE_ASSIGN_OR_RETURN(const auto counts, vorlane_dsl::import_dsl(source, output));
  // The last batch is still held in the output when import_dsl returns, so the counts are reported
  // only after finish has sent it and the host has acknowledged it. If the import fails, finish is
  // not reached and the records still gathered are dropped.
  VORLANE_TRY(output.finish());
  return Value{
      {"entries", counts.entries}, {"resources", counts.resources}, {"warnings", counts.warnings}};
}

// Only source.main is used, yet the grant still needs scratch_dir and options, because source_of
// checks them for both operations.
Result<Value> run_inspection(const Value& grant) {
  VORLANE_ASSIGN_OR_RETURN(auto source, source_of(grant));
  VORLANE_ASSIGN_OR_RETURN(auto names, vorlane_dsl::archive_dictionaries(source.main));
  Value list = Value::array();
  for (auto& name : names) list.push_back(std::move(name));
  return list;
}

// The result is the process exit status: 3 when the hello could not be sent, 4 when no start
// arrived, 5 when the closing message could not be sent. A failed import whose error was delivered
// still gives 0.
int serve(WorkerRun& run) {
  using namespace std::chrono_literals;
  run.start_heartbeats(1000ms);
  if (!run.send("hello", run.hello_body("import_contract"))) return 3;
  auto start = run.await_start();
  if (!start) return 4;
  // The operation comes from the command line, not from the start message; a value other than
  // "inspect_archive" runs an import.
  const bool inspection = run.arguments().operation == "inspect_archive";
  auto result = inspection ? run_inspection(start->body) : run_import(run, start->body);
  if (!result) {
    return run.send("error", vorlane_model::json::to_value(result.error())) ? 0 : 5;
  }
  return run.send("complete", std::move(*result)) ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  auto run = WorkerRun::from_command_line(argc, argv);
  if (!run) {
    // Without a run there is no channel to report through, so the error goes to stderr, with
    // status 2.
    std::fprintf(stderr, "%s\n", run.error().text().c_str());
    return 2;
  }
  const int status = serve(**run);
  std::fflush(nullptr);
  return status;
}
