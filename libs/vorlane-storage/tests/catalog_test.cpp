/*
 * Exercises the catalog through its public calls: activating and rolling back versions, groups,
 * removals, paging, stored manifests, and jobs with their diagnostic archives. The fixture opens a
 * new catalog in a temporary folder for each test and builds small package folders to activate.
 * Many checks compare the revision or a whole snapshot before and after a call, which shows
 * whether a refused or empty operation changed anything. Two tests also open library.sqlite
 * directly, to prepare or inspect rows that the catalog calls do not expose.
 */
#include "vorlane_storage/catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "package_fixture.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::catalog {
namespace {

using vorlane_model::json::Value;
using vorlane_testing::TestFolder;
namespace model = vorlane_model;

// GoogleTest builds a new fixture for each test, so no test sees another's rows. catalog_ is
// declared after folder_ and is therefore destroyed first, closing the database before the folder
// goes.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Catalog::open(folder_.path());
    ASSERT_TRUE(opened) << opened.error();
    // The catalog comes from open, which can fail, so the member starts empty and is filled here.
    catalog_.emplace(std::move(*opened));
  }

  // A folder that passes activate's completeness check, with its manifest.
  package::PreparedPackage package(const std::string& id, const std::string& version,
                                   bool complete = true) {
    // Id and version are both in the folder name, so two versions of one dictionary do not share
    // files.
    auto path = folder_ / ("pkg-" + id + "-" + version);
    std::filesystem::create_directories(path);
    testing::write_file(path / "manifest.json", "{}");
    // Without content.sqlite the package counts as incomplete, which is how a test gets activate
    // to refuse it.
    if (complete) testing::write_file(path / "content.sqlite", "");
    model::package::PackageManifest manifest;
    manifest.package = testing::make_metadata(id, version);
    manifest.content_sha256 = std::string(64, 'a');
    manifest.entries = 1;
    return {path, manifest};
  }

  // Assumes that the snapshot succeeds; the result is not checked here.
  std::uint64_t revision() { return catalog_->snapshot()->revision; }

  TestFolder folder_;
  std::optional<Catalog> catalog_;
};

// Follows one dictionary through two versions, a repeat, a refused package and a rollback,
// checking the active and previous versions along the way.
TEST_F(CatalogTest, ActivateTracksActiveAndPreviousVersions) {
  ASSERT_TRUE(catalog_->save_job("job-1", Value::parse(R"({"kind":"import","stage":"x"})")));
  auto first = catalog_->activate("job-1", package("dict", "v1"));
  ASSERT_TRUE(first) << first.error();
  auto second = catalog_->activate("job-1", package("dict", "v2"));
  ASSERT_TRUE(second);
  // Two activations give revision 2, so saving the job beforehand did not count.
  EXPECT_EQ(second->revision, 2u);
  ASSERT_EQ(second->dictionaries.size(), 1u);
  EXPECT_EQ(second->dictionaries[0], (CatalogVersion{"dict", "v2", "Title of dict", "en"}));
  EXPECT_EQ(*catalog_->previous_version("dict"), "v1");
  auto job = **catalog_->job("job-1");
  // activate also updates the job it is given, replacing the saved stage x and adding the
  // dictionary's id and version.
  EXPECT_EQ(job["stage"], "active_fts_pending");
  EXPECT_EQ(job["dictionary_version"], "v2");
  EXPECT_EQ(job["dictionary_id"], "dict");

  // The same version again keeps previous and the stored manifest.
  auto again_package = package("dict", "v2");
  // Makes the repeated manifest differ from the stored one, so that a replacement would show as 99
  // instead of 1.
  again_package.manifest.entries = 99;
  ASSERT_TRUE(catalog_->activate("job-1", again_package));
  // Activating the same version still raises the revision, from 2 to 3, though previous stays v1
  // and does not become v2.
  EXPECT_EQ(revision(), 3u);
  EXPECT_EQ(*catalog_->previous_version("dict"), "v1");
  EXPECT_EQ((**catalog_->verified_manifest("dict", "v2"))["entries"], 1);

  auto incomplete = catalog_->activate("job-1", package("dict", "v3", false));
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().code, "incomplete_package");
  EXPECT_EQ(incomplete.error().message, "Пакет ещё не готов");
  // The refused v3 leaves the revision at 3.
  EXPECT_EQ(revision(), 3u);

  ASSERT_TRUE(catalog_->rollback_version("dict", "v1"));
  EXPECT_EQ(*catalog_->active_version("dict"), "v1");
  // The rollback clears previous, so v2 is now neither active nor previous and is listed as
  // obsolete.
  EXPECT_FALSE(catalog_->previous_version("dict")->has_value());
  EXPECT_EQ(*catalog_->obsolete_versions(), (std::vector<VersionKey>{{"dict", "v2"}}));
}

// Marks a dictionary unavailable and checks that it disappears from the snapshot's dictionaries
// only.
TEST_F(CatalogTest, UnavailableDictionaryLeavesSnapshotButNotPagesOrGroups) {
  ASSERT_TRUE(catalog_->activate("j", package("a", "v1")));
  ASSERT_TRUE(catalog_->activate("j", package("b", "v1")));
  // The repeated b and the order are deliberate input: the group reads back as a, b.
  ASSERT_TRUE(catalog_->save_group("g", "Group", {"b", "a", "b"}));
  ASSERT_TRUE(catalog_->set_unavailable("a"));
  ASSERT_TRUE(catalog_->set_unavailable("unknown"));
  auto snapshot = *catalog_->snapshot();
  // Five successful calls came before this, and the revision is 5, so marking an unknown id counts
  // as well.
  EXPECT_EQ(snapshot.revision, 5u);
  ASSERT_EQ(snapshot.dictionaries.size(), 1u);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_id, "b");
  ASSERT_EQ(snapshot.groups.size(), 1u);
  EXPECT_EQ(snapshot.groups[0], (CatalogGroup{"g", "Group", {"a", "b"}}));
  // The page still lists a, with its status, whereas the snapshot leaves it out.
  auto page = *catalog_->dictionaries_page(std::nullopt, 100);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0], (CatalogDictionary{"a", "v1", "Title of a", "unavailable"}));
}

// Compares whole snapshots, so a changed title, member list or revision would each be noticed.
TEST_F(CatalogTest, FailedGroupSaveChangesNothing) {
  ASSERT_TRUE(catalog_->activate("j", package("a", "v1")));
  ASSERT_TRUE(catalog_->save_group("g", "Old", {"a"}));
  auto before = *catalog_->snapshot();

  struct Case {
    std::string group_id;
    std::vector<std::string> members;
    const char* code;
    const char* message;
  };
  // In the first case a valid member comes before the unknown one, so the save fails partway and
  // must undo what it wrote. The other two fail on the group id itself: one holds a dot, one is
  // empty.
  const Case cases[] = {{"g", {"a", "unknown"}, "database_error", kDatabaseMessage},
                        {"g.1", {"a"}, "invalid_identifier", "Некорректный идентификатор пакета"},
                        {"", {}, "invalid_identifier", "Некорректный идентификатор пакета"}};
  for (const auto& c : cases) {
    auto saved = catalog_->save_group(c.group_id, "New", c.members);
    ASSERT_FALSE(saved) << c.group_id;
    EXPECT_EQ(saved.error().code, c.code);
    EXPECT_EQ(saved.error().message, c.message);
    EXPECT_EQ(*catalog_->snapshot(), before);
  }
  // A dictionary with memberships is removed together with them.
  ASSERT_TRUE(catalog_->remove_dictionary("a"));
  // The group itself stays, now without members.
  EXPECT_TRUE(catalog_->snapshot()->groups[0].dictionary_ids.empty());
}

// Runs removals in sequence on one catalog and compares how far each raises the revision.
TEST_F(CatalogTest, RemovalsRaiseRevisionOnlyWhenARowGoes) {
  // After three activations v3 is active, v2 is previous and v1 is obsolete.
  ASSERT_TRUE(catalog_->activate("j", package("a", "v1")));
  ASSERT_TRUE(catalog_->activate("j", package("a", "v2")));
  ASSERT_TRUE(catalog_->activate("j", package("a", "v3")));
  ASSERT_TRUE(catalog_->save_group("g", "G", {}));
  struct Case {
    const char* name;
    std::function<model::error::Result<void>()> call;
    std::uint64_t raise;
  };
  // The cases share state, so their order matters: the dictionary goes last, because the three
  // forget cases need it to have an active and a previous version.
  const Case cases[] = {
      {"unknown group", [&] { return catalog_->remove_group("nope"); }, 0},
      {"group", [&] { return catalog_->remove_group("g"); }, 1},
      {"unknown dictionary", [&] { return catalog_->remove_dictionary("nope"); }, 0},
      {"forget active", [&] { return catalog_->forget_obsolete_version("a", "v3"); }, 0},
      {"forget previous", [&] { return catalog_->forget_obsolete_version("a", "v2"); }, 0},
      {"forget obsolete", [&] { return catalog_->forget_obsolete_version("a", "v1"); }, 0},
      {"dictionary", [&] { return catalog_->remove_dictionary("a"); }, 1},
  };
  for (const auto& c : cases) {
    std::uint64_t before = revision();
    ASSERT_TRUE(c.call()) << c.name;
    // Removing something unknown succeeds with a raise of 0. Forgetting v1 also gives 0, even
    // though its row does go, as the checks below show.
    EXPECT_EQ(revision(), before + c.raise) << c.name;
  }
  // Removing the dictionary leaves its version rows behind. With nothing active any more, v2 and
  // v3 are both obsolete, while v1 was already forgotten.
  EXPECT_EQ(*catalog_->obsolete_versions(), (std::vector<VersionKey>{{"a", "v2"}, {"a", "v3"}}));
  EXPECT_TRUE(*catalog_->version_registered("a", "v2"));
  EXPECT_FALSE(*catalog_->version_registered("a", "v1"));
  EXPECT_EQ(catalog_->remove_dictionary("../x").error().code, "invalid_identifier");
}

// Checks that a missing manifest can be filled in later, and that a second attempt succeeds
// without changing it.
TEST_F(CatalogTest, VerifiedManifestIsFilledOnceNeverReplaced) {
  ASSERT_TRUE(catalog_->activate("j", package("a", "v1")));
  auto db = open_database(folder_ / "library.sqlite");
  // Strips the manifest that activate stored, so that there is a gap to fill.
  ASSERT_TRUE(db->execute_batch(
      "UPDATE dictionary_versions SET metadata=json_remove(metadata,'$.verified_manifest')"));
  EXPECT_FALSE(catalog_->verified_manifest("a", "v1")->has_value());
  auto manifest = package("a", "v1").manifest;
  manifest.entries = 7;
  ASSERT_TRUE(catalog_->remember_verified_manifest(manifest));
  manifest.entries = 8;
  ASSERT_TRUE(catalog_->remember_verified_manifest(manifest));
  // The first value, 7, stays; the later call with 8 changed nothing.
  EXPECT_EQ((**catalog_->verified_manifest("a", "v1"))["entries"], 7);
  EXPECT_FALSE(catalog_->verified_manifest("a", "missing")->has_value());
}

// Checks that both page calls keep the limit between 1 and 101 and start after the given id.
TEST_F(CatalogTest, PagesClampTheirLimits) {
  for (int i = 0; i < 105; ++i) {
    char id[8];
    // Zero padding makes text order match number order, from d000 to d104; without it, d10 would
    // sort before d2.
    std::snprintf(id, sizeof id, "d%03d", i);
    ASSERT_TRUE(catalog_->activate("j", package(id, "v1")));
    ASSERT_TRUE(catalog_->save_job(id, Value::object()));
  }
  struct Case {
    std::optional<std::string> after;
    std::uint32_t limit;
    std::size_t rows;
  };
  // With 105 rows, limit 0 still gives 1 row and limit 500 gives 101. After d103 only d104 is
  // left, and after d104 nothing.
  const Case cases[] = {{std::nullopt, 0, 1},     {std::nullopt, 1, 1}, {std::nullopt, 101, 101},
                        {std::nullopt, 500, 101}, {"d103", 100, 1},     {"d104", 100, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(catalog_->dictionaries_page(c.after, c.limit)->size(), c.rows) << c.limit;
    EXPECT_EQ(catalog_->jobs_page(c.after, c.limit)->size(), c.rows) << c.limit;
  }
  // The id passed in is excluded: after d000 the page starts at d001.
  EXPECT_EQ(catalog_->dictionaries_page("d000", 1)->at(0).dictionary_id, "d001");
}

// The number goes into both the code and the last field, so two diagnostics with different numbers
// never compare equal.
model::import::ImportDiagnostic diagnostic(int n) {
  return {"code" + std::to_string(n), "message", "file.dsl", static_cast<std::uint64_t>(n)};
}

// Covers how a job record and its diagnostics are saved together: appending, a clash of ordinals,
// the largest ordinal and clearing.
TEST_F(CatalogTest, DiagnosticBatchesArchiveWithTheirRecord) {
  Value record = Value::parse(R"({"kind":"import","n":1})");
  ASSERT_TRUE(catalog_->save_job_with_diagnostics(
      "job", record, DiagnosticBatch{{diagnostic(0), diagnostic(1), diagnostic(2)}, 0}));
  // The second batch starts at ordinal 3, right after 0, 1 and 2, and adds to the archive instead
  // of replacing it.
  ASSERT_TRUE(catalog_->save_job_with_diagnostics(
      "job", record, DiagnosticBatch{{diagnostic(3), diagnostic(4)}, 3}));
  EXPECT_EQ(*catalog_->archived_diagnostic_count("job"), 5u);
  // Starts at ordinal 2 with room for 10, so it returns ordinals 2, 3 and 4.
  auto page = *catalog_->job_diagnostics_page("job", 2, 10);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], diagnostic(2));
  EXPECT_EQ(page[2], diagnostic(4));

  // A used ordinal rolls back the record change and the whole batch.
  Value changed = Value::parse(R"({"kind":"import","n":2})");
  // This batch would take ordinals 4 and 5, but 4 is already used. The record keeps n=1 and the
  // count stays at 5, so 5 was not stored either.
  auto repeated = catalog_->save_job_with_diagnostics(
      "job", changed, DiagnosticBatch{{diagnostic(5), diagnostic(6)}, 4});
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().code, "database_error");
  EXPECT_EQ(repeated.error().message, kDatabaseMessage);
  EXPECT_EQ(**catalog_->job("job"), record);
  EXPECT_EQ(*catalog_->archived_diagnostic_count("job"), 5u);

  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  struct Limit {
    std::uint64_t first;
    bool ok;
  };
  // The largest signed 64-bit value still works as an ordinal, and one more is refused. Reading
  // goes through the same limit, so both calls must agree.
  for (const Limit& l : {Limit{kMax, true}, Limit{kMax + 1, false}}) {
    auto saved = catalog_->save_job_with_diagnostics("edge", record,
                                                     DiagnosticBatch{{diagnostic(0)}, l.first});
    EXPECT_EQ(saved.has_value(), l.ok) << l.first;
    auto read = catalog_->job_diagnostics_page("edge", l.first, 1);
    EXPECT_EQ(read.has_value(), l.ok) << l.first;
    if (!l.ok) {
      EXPECT_EQ(saved.error().code, "integer_out_of_range");
      EXPECT_EQ(read.error().code, "integer_out_of_range");
    }
  }

  // Saving without a batch clears the archive, from 5 entries to 0, while the new record is kept.
  ASSERT_TRUE(catalog_->save_job_with_diagnostics("job", changed, std::nullopt));
  EXPECT_EQ(*catalog_->archived_diagnostic_count("job"), 0u);
  EXPECT_EQ(**catalog_->job("job"), changed);
  EXPECT_FALSE(catalog_->job("unknown")->has_value());
}

// A row no reader understands leaves the jobs for good, and is kept.
TEST_F(CatalogTest, ASetAsideRowIsKeptWithItsArchiveAndLeavesTheJobs) {
  const Value good = Value::parse(R"({"kind":"import","stage":"ready"})");
  ASSERT_TRUE(catalog_->save_job("good", good));
  // An empty object as a record, with two diagnostics, shows that the archive moves together with
  // its row.
  ASSERT_TRUE(catalog_->save_job_with_diagnostics(
      "empty", Value::object(), DiagnosticBatch{{diagnostic(0), diagnostic(1)}, 0}));
  // The second odd record is a JSON array where the other jobs are objects, and it has no archive.
  ASSERT_TRUE(catalog_->save_job("list", Value::array({1})));
  // The last id has no row; setting it aside still succeeds.
  for (const char* id : {"empty", "list", "nothing-there"})
    ASSERT_TRUE(catalog_->set_aside_job(id)) << id;

  auto rest = catalog_->jobs();
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ(*rest, std::vector<Value>{good});
  EXPECT_FALSE(catalog_->job("empty")->has_value());
  EXPECT_EQ(*catalog_->archived_diagnostic_count("empty"), 0u);
  // An id stays known after its row was set aside, although job() no longer finds it. Only the id
  // that never existed is unknown.
  struct Known {
    const char* id;
    bool known;
  };
  for (const auto& [id, known] : {Known{"good", true}, Known{"empty", true}, Known{"list", true},
                                  Known{"nothing-there", false}})
    EXPECT_EQ(*catalog_->job_known(id), known) << id;

  // Reads the table through a second connection, as the stored row is what counts here.
  auto db = open_database(folder_ / "library.sqlite");
  ASSERT_TRUE(db);
  auto kept = db->prepare("SELECT job_id, data, diagnostics FROM damaged_jobs ORDER BY rowid");
  ASSERT_TRUE(kept);
  struct Row {
    std::string id;
    std::string data;
    Value diagnostics;
  };
  // Rows come in the order they were set aside. Data keeps the record's text, and the archive
  // becomes one JSON array in ordinal order, empty if there was none.
  const std::vector<Row> expected = {
      {"empty", "{}",
       Value::array(
           {model::json::to_compact(diagnostic(0)), model::json::to_compact(diagnostic(1))})},
      {"list", "[1]", Value::array()},
  };
  for (const auto& row : expected) {
    ASSERT_TRUE(*kept->step()) << row.id;
    EXPECT_EQ(kept->string(0), row.id);
    EXPECT_EQ(kept->string(1), row.data) << row.id;
    EXPECT_EQ(Value::parse(kept->text(2)), row.diagnostics) << row.id;
  }
  EXPECT_FALSE(*kept->step()) << "an id without a row sets nothing aside";
}

// Checks which import job is reported for a dictionary version when several refer to it.
TEST_F(CatalogTest, ImportJobOfAVersion) {
  // A null version or base leaves that key out of the record instead of storing a JSON null.
  auto import_job = [](const char* stage, const char* version, const char* base) {
    Value job = Value::object();
    job["kind"] = "import";
    job["dictionary_id"] = "dict";
    job["stage"] = stage;
    if (version != nullptr) job["dictionary_version"] = version;
    if (base != nullptr) job["base_version"] = base;
    return job;
  };
  // The ids sort against the order of saving, z-first before a-later, so a choice made by id would
  // not pass for one made by age.
  ASSERT_TRUE(catalog_->save_job("z-first", import_job("ready", "x", nullptr)));
  EXPECT_EQ(*catalog_->dictionary_import_job("dict", "x"), "z-first");
  // This job names x only as its base version, which is enough to match, and as the later one it
  // wins.
  ASSERT_TRUE(catalog_->save_job("a-later", import_job("building_package", nullptr, "x")));
  EXPECT_EQ(*catalog_->dictionary_import_job("dict", "x"), "a-later");
  // Once cancelled, the later job is passed over and the answer falls back to z-first.
  ASSERT_TRUE(catalog_->save_job("a-later", import_job("cancelled", nullptr, "x")));
  EXPECT_EQ(*catalog_->dictionary_import_job("dict", "x"), "z-first");
  // Saving again keeps the first saving's place.
  ASSERT_TRUE(catalog_->save_job("z-first", import_job("ready", "x", nullptr)));
  ASSERT_TRUE(catalog_->save_job("a-later", import_job("building_package", nullptr, "x")));
  EXPECT_EQ(*catalog_->dictionary_import_job("dict", "x"), "a-later");
  // No job names y as its version or base, so the lookup succeeds with an empty result.
  EXPECT_FALSE(catalog_->dictionary_import_job("dict", "y")->has_value());
  // Five saves under two ids leave two jobs, because saving an existing id updates its row.
  ASSERT_EQ(catalog_->jobs()->size(), 2u);
  EXPECT_EQ(catalog_->jobs()->at(0)["stage"], "building_package");
}

}  // namespace
}  // namespace vorlane_storage::catalog
