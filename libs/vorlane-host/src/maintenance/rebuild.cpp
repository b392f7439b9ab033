/*
 * Rebuilds the search index as a new generation beside the active one, and decides when such a
 * rebuild has to be queued. run_rebuild notes the catalog's versions, verifies their packages,
 * indexes them in two passes and activates the generation if the catalog still lists the same
 * versions. The queueing half compares the active generation with the catalog and saves a job
 * before handing its id to the queue.
 */
#include "vorlane_host/maintenance/rebuild.hpp"

#include <mutex>

#include "vorlane_host/host/inner.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_host::maintenance {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobStage;
using vorlane_model::jobs::JobUnit;
using vorlane_search::index::SearchIndex;
using vorlane_search::index::VersionKey;
using vorlane_storage::catalog::CatalogSnapshot;
using vorlane_storage::package::PackageReader;

namespace {

// Keeps the snapshot's order. run_rebuild compares two such lists, so a changed order counts as a
// changed library too.
std::vector<VersionKey> pairs_of(const CatalogSnapshot& snapshot) {
  std::vector<VersionKey> pairs;
  for (const auto& version : snapshot.dictionaries)
    pairs.push_back({version.dictionary_id, version.dictionary_version});
  return pairs;
}

Result<PackageReader> open_version(const Inner& inner, const VersionKey& key) {
  VORLANE_ASSIGN_OR_RETURN(auto folder,
                           inner.packages.path(key.dictionary_id, key.dictionary_version));
  return PackageReader::open(folder);
}

// Verifies every version and answers the grand total of the two passes.
Result<std::uint64_t> verify_all(const Inner& inner, const std::vector<VersionKey>& pairs) {
  // Each entry counts twice, once for headwords and once for full text: versions of 100 and 50
  // entries give a total of 300.
  std::uint64_t total = 0;
  for (const auto& key : pairs) {
    VORLANE_ASSIGN_OR_RETURN(auto reader, open_version(inner, key));
    VORLANE_TRY(reader.verify());
    total += 2 * reader.manifest().entries;
  }
  return total;
}

// Here done covers the finished passes of all versions so far. With 100 entries in the first
// version, its full-text pass reports from 100 to 200 out of the grand total.
Result<void> index_all(Inner& inner, const std::string& job_id, const std::string& generation,
                       const std::vector<VersionKey>& pairs, std::uint64_t total,
                       const CancelToken& cancel) {
  std::uint64_t done = 0;
  for (const auto& key : pairs) {
    VORLANE_ASSIGN_OR_RETURN(auto reader, open_version(inner, key));
    for (auto phase : {SearchIndex::Phase::headwords, SearchIndex::Phase::full_text}) {
      const JobStage stage = phase == SearchIndex::Phase::headwords ? JobStage::indexing_headwords
                                                                    : JobStage::indexing_fts;
      // The pass's own total is ignored, since the job shows one scale for the whole rebuild. A
      // failure to store the stage is returned to the indexer through the result.
      auto progress = [&](std::uint64_t completed, std::uint64_t) -> Result<void> {
        return inner.stage(job_id, stage, done + completed, total, JobUnit::entries);
      };
      if (phase == SearchIndex::Phase::headwords) {
        VORLANE_TRY(inner.search_index->prepare_headwords_with_progress(reader, generation, cancel,
                                                                        progress));
      } else {
        VORLANE_TRY(inner.search_index->prepare_fulltext_with_progress(reader, generation, cancel,
                                                                       progress));
      }
      done += reader.manifest().entries;
    }
  }
  return {};
}

}  // namespace

// A failure at any step before activation returns early, so the generation that was active stays
// in use.
Result<void> run_rebuild(const std::shared_ptr<Inner>& inner, const std::string& job_id,
                         const CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(auto start, inner->catalog->snapshot());
  VORLANE_ASSIGN_OR_RETURN(auto generation, inner->search_index->begin_generation());
  // The generation is recorded in the job before indexing starts, so the job already names it if a
  // later step fails.
  VORLANE_TRY(inner->update_job(job_id, [&](jobs::StoredJob& job) -> Result<void> {
    job.generation = generation;
    return {};
  }));
  const auto pairs = pairs_of(start);
  // All packages are verified before the first one is indexed: a damaged package ends the job
  // early, and the total is known before progress is reported.
  VORLANE_ASSIGN_OR_RETURN(auto total, verify_all(*inner, pairs));
  VORLANE_TRY(index_all(*inner, job_id, generation, pairs, total, cancel));
  VORLANE_TRY(cancel.check());
  // Held from the second snapshot through activation, so that code taking this mutex cannot come
  // between the comparison and the switch. Indexing runs without it, which is why the catalog has
  // to be compared again.
  std::unique_lock lock(inner->snapshot_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto now, inner->catalog->snapshot());
  if (pairs_of(now) != pairs)
    return fail("library_changed", "Библиотека изменилась во время перестройки");
  VORLANE_TRY(inner->search_index->activate_complete_generation(generation, pairs));
  inner->refresh_typos();
  return inner->stage(job_id, JobStage::ready, total, total, JobUnit::entries);
}

// True at the first version with no segment in the active generation, or with only one of its two
// passes finished. An empty catalog needs no rebuild.
Result<bool> needs_rebuild(const Inner& inner) {
  VORLANE_ASSIGN_OR_RETURN(auto generation, inner.search_index->active_generation());
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, inner.catalog->snapshot());
  for (const auto& version : snapshot.dictionaries) {
    VORLANE_ASSIGN_OR_RETURN(auto segment,
                             inner.search_index->segment_status(generation, version.dictionary_id,
                                                                version.dictionary_version));
    if (!segment || !segment->headwords_ready || !segment->fts_ready) return true;
  }
  return false;
}

Result<std::string> queue_rebuild(Inner& inner) {
  jobs::StoredJob job;
  job.snapshot.job_id = vorlane_model::id::new_uuid_v4_text();
  job.snapshot.kind = JobKind::rebuild_search;
  job.snapshot.stage = JobStage::queued;
  job.snapshot.unit = JobUnit::entries;
  VORLANE_ASSIGN_OR_RETURN(auto value, jobs::encode_job(job));
  // Saved before it is queued, because the queue receives only the id and the job's contents are
  // in the catalog.
  VORLANE_TRY(inner.catalog->save_job(job.snapshot.job_id, value));
  VORLANE_TRY(inner.enqueue(job.snapshot.job_id));
  return job.snapshot.job_id;
}

Result<void> queue_rebuild_if_needed(Inner& inner) {
  VORLANE_ASSIGN_OR_RETURN(bool needed, needs_rebuild(inner));
  if (!needed) return {};
  VORLANE_ASSIGN_OR_RETURN(auto rows, inner.catalog->jobs());
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto kind = row.find("kind");
    auto stage = row.find("stage");
    // Only a rebuild still waiting in the queue makes a new one needless; one in any other stage
    // does not count.
    if (kind != row.end() && stage != row.end() && *kind == "rebuild_search" && *stage == "queued")
      return {};
  }
  VORLANE_TRY(queue_rebuild(inner));
  return {};
}

}  // namespace vorlane_host::maintenance
