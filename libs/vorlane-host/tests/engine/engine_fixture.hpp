/*
 * Gives the engine tests a profile folder, a scripted importer and the steps of a usual run: open
 * the engine, start an import, poll its record until it settles, and check the library as a whole.
 * The folder and the importer outlive the engine, so close() followed by open() acts as a restart
 * on the same data. Most helpers need an open engine, since they use `host_` without asking. The
 * free functions at the end bypass the import and put job records and staged packages directly
 * where the engine keeps them.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scripted_import_executor.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::testing {

using vorlane_model::jobs::JobSnapshot;
using vorlane_model::jobs::JobStage;

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed on return. The parent folder must exist; a failed write is not reported.
inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A profile folder, an importer and the engine opened on them.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : executor_(std::make_shared<ScriptedImportExecutor>()) {
    root_ = std::filesystem::absolute(folder_ / "profile");
    std::filesystem::create_directories(root_);
  }

  Host& open(bool dsl_enabled = true) {
    // The old engine must be gone before the next one opens, so that two never work on the same
    // profile at once.
    host_.reset();
    auto opened = Host::open_prepared(ProfileHandle{root_, {}, {}}, dsl_enabled, executor_);
    EXPECT_TRUE(opened) << opened.error();
    host_.emplace(std::move(*opened));
    return *host_;
  }
  void close() { host_.reset(); }
  Host& host() { return *host_; }

  // A source file outside the profile, registered without workspace.
  std::string register_file(const std::string& name = "dict.dsl") {
    // Calls with the same name overwrite one file, yet each registers a selection of its own.
    auto file = folder_ / name;
    write_text(file, "#NAME \"x\"\n");
    vorlane_model::import::SourceSelection selection;
    selection.main = file;
    auto token = host_->register_source(selection);
    EXPECT_TRUE(token) << token.error();
    // A failed registration is recorded as a test failure and goes on as an empty token.
    return token.value_or("");
  }

  static vorlane_model::jobs::ImportRequest request(
      std::string token, std::optional<std::string> target = std::nullopt) {
    vorlane_model::jobs::ImportRequest out;
    out.api_version = 1;
    out.source_selection_id = std::move(token);
    out.target_dictionary_id = std::move(target);
    return out;
  }

  // The job may still be running when its id comes back; wait_for follows it from there.
  std::string start(std::optional<std::string> target = std::nullopt) {
    auto job = host_->start_import(request(register_file(), std::move(target)));
    EXPECT_TRUE(job) << job.error();
    return job.value_or("");
  }

  // Polls the record until it reaches a finished stage (or `stage`).
  JobSnapshot wait_for(const std::string& job_id, std::optional<JobStage> stage = std::nullopt) {
    // The steady clock keeps the 30 seconds independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // With `stage` given, only that exact stage ends the wait. One that passes between two polls
      // goes unseen, so ask for a stage the job stays in.
      auto snapshot = host_->job(job_id);
      if (snapshot && (stage ? snapshot->stage == *stage
                             : !vorlane_model::jobs::is_unfinished(snapshot->stage)))
        return *snapshot;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The failure is not fatal: the caller gets the last record, or a default one if the job
    // cannot be read.
    ADD_FAILURE() << "job " << job_id << " did not get there";
    return host_->job(job_id).value_or(JobSnapshot{});
  }

  // Imports a dictionary to ready and answers (dictionary id, version).
  std::pair<std::string, std::string> import_ready(
      std::optional<std::string> target = std::nullopt) {
    auto job_id = start(std::move(target));
    auto done = wait_for(job_id);
    EXPECT_EQ(done.stage, JobStage::ready) << (done.error ? done.error->text() : "");
    return {done.dictionary_id, done.dictionary_version};
  }

  // Every job settles; every version the catalog can reach verifies; no
  // package folder without its manifest is visible; `keeper` is still
  // active and searchable.
  void check_library(const std::string& label, const std::pair<std::string, std::string>& keeper) {
    // The assertions here end only this function, not the calling test. At most 100 jobs are
    // looked at.
    auto page = host_->jobs_page(std::nullopt, 100);
    ASSERT_TRUE(page) << label;
    for (const auto& job : *page) {
      // A job cut short earlier may be running again after a reopen. Waiting first keeps the
      // folder check below from meeting a package in the middle of its publication.
      auto settled = wait_for(job.job_id);
      EXPECT_FALSE(vorlane_model::jobs::is_unfinished(settled.stage)) << label;
    }
    bool keeper_found = false;
    for (const auto& version : host_->library_snapshot().dictionaries) {
      // Collects over all versions with |=, so a later dictionary that does not match cannot undo
      // a match already found.
      keeper_found |=
          version.dictionary_id == keeper.first && version.dictionary_version == keeper.second;
      auto reader = vorlane_storage::package::PackageReader::open(
          root_ / "packages" / version.dictionary_id / version.dictionary_version);
      ASSERT_TRUE(reader) << label << " " << reader.error();
      EXPECT_TRUE(reader->verify()) << label;
    }
    EXPECT_TRUE(keeper_found) << label;
    // Walks the disk instead of the catalog, which also finds version folders that no library
    // entry points to.
    for (const auto& dict : std::filesystem::directory_iterator(root_ / "packages"))
      for (const auto& version : std::filesystem::directory_iterator(dict.path()))
        EXPECT_TRUE(std::filesystem::exists(version.path() / "manifest.json"))
            << label << ": half-published " << version.path();
    vorlane_model::search::SearchRequest request;
    request.api_version = 1;
    request.request_id = "check";
    // Some dictionary in the library must hold this word; the check does not ask which one the hit
    // came from.
    request.query = "alpha";
    request.limit = 5;
    auto hits = host_->search(request, {});
    ASSERT_TRUE(hits) << label << " " << hits.error();
    EXPECT_FALSE(hits->hits.empty()) << label;
  }

  std::pair<std::string, std::string> keeper_;
  vorlane_testing::TestFolder folder_;
  std::filesystem::path root_;
  std::shared_ptr<ScriptedImportExecutor> executor_;
  // Declared last and therefore destroyed first, while the importer and the profile folder still
  // exist.
  std::optional<Host> host_;
};

}  // namespace vorlane_host::testing

namespace vorlane_host::testing {

// A stored import job written straight into the catalog.
inline jobs::StoredJob crafted_job(const std::string& dictionary_id, const std::string& version,
                                   JobStage stage = JobStage::failed) {
  // No worker has run this job. The default stage counts as finished, while passing `queued` makes
  // a record that looks like waiting work.
  jobs::StoredJob job;
  job.snapshot.job_id = vorlane_model::id::new_uuid_v4_text();
  job.snapshot.kind = vorlane_model::jobs::JobKind::import;
  job.snapshot.stage = stage;
  job.snapshot.dictionary_id = dictionary_id;
  job.snapshot.dictionary_version = version;
  job.import_binding = test_binding();
  vorlane_model::import::SourceSelection source;
  // These paths lead nowhere on purpose: the record is complete, but there is no source behind it.
  source.main = "/nonexistent/source.dsl";
  source.scratch_dir = "/nonexistent/sources";
  job.source = source;
  return job;
}

// Success or the error of an answer, its value dropped: so operations of
// different answers share one table.
template <class T>
vorlane_model::error::Result<void> outcome(vorlane_model::error::Result<T> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  return {};
}

// Writes the record without start_import, so a test can set up a stage without running a job to
// it.
inline void save(Inner& inner, const jobs::StoredJob& job) {
  auto value = jobs::encode_job(job);
  ASSERT_TRUE(value) << value.error();
  ASSERT_TRUE(inner.catalog->save_job(job.snapshot.job_id, *value));
}

// A finished package for the job in its staging folder.
inline void stage_package(Inner& inner, const jobs::StoredJob& job) {
  // The path and the metadata both come from the job, so package and record agree on the ids.
  // `import_binding` must be set, as it is in crafted_job.
  auto folder = inner.root / "staging" / job.snapshot.job_id / "package";
  auto builder = vorlane_storage::package::PackageBuilder::create(
      folder, jobs::import_metadata(*job.import_binding, job.snapshot.dictionary_id,
                                    job.snapshot.dictionary_version));
  ASSERT_TRUE(builder) << builder.error();
  ASSERT_TRUE(builder->push(scripted_entry(0, "staged")));
  // finish() is called on an rvalue and uses the builder up; it must not be touched afterwards.
  auto finished = std::move(*builder).finish();
  ASSERT_TRUE(finished) << finished.error();
}

}  // namespace vorlane_host::testing
