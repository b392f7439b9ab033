#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/jobs/import_request.hpp"
#include "vorlane_model/jobs/job_stage.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_bench {

// One whole import of `source` through an open engine, from the request to
// its end, in seconds. A job that does not end "ready" ends the benchmark:
// its figure would time a failure.
inline double timed_import(vorlane_host::Host& host, const std::filesystem::path& source) {
  namespace jobs = vorlane_model::jobs;
  vorlane_model::import::SourceSelection selection;
  selection.main = source;
  auto token = host.register_source(selection);
  if (!token) std::abort();
  jobs::ImportRequest request;
  request.api_version = 1;
  request.source_selection_id = *token;
  auto events = host.subscribe();
  const auto start = std::chrono::steady_clock::now();
  auto job = host.start_import(request);
  if (!job) std::abort();
  while (true) {
    auto event = events.receive_for(std::chrono::milliseconds(50));
    if (event && event->job_id == *job && !jobs::is_unfinished(event->stage)) break;
    auto snapshot = host.job(*job);
    if (snapshot && !jobs::is_unfinished(snapshot->stage)) break;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  auto done = host.job(*job);
  if (!done || done->stage != jobs::JobStage::ready) {
    std::fprintf(stderr, "import failed: %s\n",
                 done && done->error ? done->error->text().c_str() : "?");
    std::abort();
  }
  return elapsed.count();
}

// The same through an engine opened afresh on `profile` with `importer`.
inline double timed_import_into(
    const std::filesystem::path& profile, const std::filesystem::path& source,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> importer) {
  std::filesystem::create_directories(profile);
  auto host = vorlane_host::Host::open_prepared(vorlane_host::ProfileHandle{profile, {}, {}}, true,
                                                std::move(importer));
  if (!host) std::abort();
  return timed_import(*host, source);
}

}  // namespace vorlane_bench
