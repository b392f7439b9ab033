/*
 * Exercises the library side of the host on an engine with real imports: editing, marking and
 * removing dictionaries, paging diagnostics, and registering and starting imports. A registered
 * source yields a token that one start uses up, and a workspace passes from the caller to the
 * registration and on into the job's own folder. Where a state is hard to reach through the host,
 * the tests write a job record or a setting directly.
 */
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;

// Repeats whole strings rather than chars, because a Cyrillic letter takes two bytes in UTF-8.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(EngineTest, DictionaryDetailsLimits) {
  open();
  auto [dict, version] = import_ready();
  struct Case {
    std::string name;
    std::string description;
    bool accepted;
  };
  // The first name has 203 characters with its spaces and is accepted, so trimming comes before
  // measuring, and a name of spaces alone counts as empty. 8000 Cyrillic letters are 16000 bytes,
  // so the limit counts characters, not bytes.
  for (const auto& [name, description, accepted] : std::vector<Case>{
           {"  " + repeat("a", 200) + " ", "", true},
           {repeat("a", 201), "", false},
           {"   ", "", false},
           {"Имя", repeat("я", 8000), true},
           {"Имя", repeat("я", 8001), false},
       }) {
    auto edited = host().edit_dictionary(dict, name, description);
    EXPECT_EQ(edited.has_value(), accepted) << name.size() << " " << description.size();
    if (!edited) {
      EXPECT_EQ(edited.error().code, "invalid_dictionary_details");
    }
  }
  // The result tells whether the lookup worked, the optional inside it whether an override exists.
  // The name comes from the fourth case, the last one accepted.
  auto stored = host().dictionary_override(dict);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->first, "Имя");
  EXPECT_EQ(host().edit_dictionary("nope", "x", "").error().code, "dictionary_not_found");
  EXPECT_EQ(host().dictionary_override("../x").error().code, "invalid_identifier");
}

TEST_F(EngineTest, FavouritesAndTheirSearchScope) {
  open();
  auto [dict, version] = import_ready();
  ASSERT_TRUE(host().set_dictionary_favorite(dict, true));
  // Marking twice succeeds and leaves one entry.
  ASSERT_TRUE(host().set_dictionary_favorite(dict, true));
  EXPECT_EQ(*host().favorite_dictionaries(), std::set<std::string>{dict});
  ASSERT_TRUE(host().set_dictionary_favorite("other", false)) << "unmarking a non-favourite";
  EXPECT_EQ(host().set_dictionary_favorite("missing", true).error().code, "dictionary_not_found");
  // A removed dictionary can still leave the favourites.
  ASSERT_TRUE(host().remove_dictionary(dict));
  // Unmarking does not require the dictionary to exist, unlike marking; otherwise a removed one
  // would stay in the list for good.
  ASSERT_TRUE(host().set_dictionary_favorite(dict, false));
  EXPECT_TRUE(host().favorite_dictionaries()->empty());

  vorlane_model::search::SearchRequest request;
  request.api_version = 1;
  request.request_id = "r";
  request.query = "alpha";
  request.limit = 5;
  // With no favourites left the scope covers nothing: the search succeeds without hits and does
  // not widen to the whole library.
  request.scope = vorlane_model::search::SearchScope::favorites();
  auto page = host().search(request, vorlane_model::import::CancelToken());
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->hits.empty());
  {
    // The user data is shared with the host, so it is written under its mutex; the block frees the
    // lock before the host is called again.
    std::lock_guard lock(host().inner()->user_mutex);
    // This is well-formed JSON of the wrong shape. The search must report it too, instead of
    // treating the favourites as empty.
    ASSERT_TRUE(host().inner()->user_data.set_setting("dictionary_favorites", R"({"a":1})"));
  }
  EXPECT_EQ(host().favorite_dictionaries().error().code, "invalid_data");
  EXPECT_EQ(host().search(request, {}).error().code, "invalid_data");
}

TEST_F(EngineTest, RemovingADictionaryWaitsForItsJobs) {
  open();
  auto [dict, version] = import_ready();
  // The job exists just as a saved record and was never handed to the worker, so the refusal below
  // rests on the stored stage.
  auto busy = crafted_job(dict, "v-next", JobStage::queued);
  save(*host().inner(), busy);
  auto refused = host().remove_dictionary(dict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "dictionary_busy");
  // Saving the same record with a final stage is all it takes to lift the refusal.
  busy.snapshot.stage = JobStage::cancelled;
  save(*host().inner(), busy);
  ASSERT_TRUE(host().remove_dictionary(dict));
  EXPECT_TRUE(host().library_snapshot().dictionaries.empty());
  EXPECT_TRUE(host().job(busy.snapshot.job_id)) << "the job record stays";
}

TEST_F(EngineTest, JobDiagnosticPages) {
  ImportScript script;
  for (int i = 0; i < 60; ++i) script.diagnostics.push_back({"w", std::to_string(i), {}, {}});
  executor_->set_script(script);
  open();
  auto done = wait_for(start());
  struct Case {
    std::uint64_t offset;
    std::uint32_t limit;
    std::size_t items;
    std::optional<std::uint64_t> next;
  };
  // The limit is held between 1 and 50, so 0 gives one item and 500 gives fifty. The next offset
  // is the offset plus the items, 0 + 50 = 50, and is missing once nothing follows: from 50 the
  // last ten are returned. An offset at or past the end gives an empty page, not an error.
  for (const auto& [offset, limit, items, next] : std::vector<Case>{{0, 0, 1, 1},
                                                                    {0, 500, 50, 50},
                                                                    {50, 50, 10, std::nullopt},
                                                                    {60, 5, 0, std::nullopt},
                                                                    {99, 5, 0, std::nullopt}}) {
    auto page = host().job_diagnostics(done.job_id, offset, limit);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->items.size(), items) << offset << "/" << limit;
    EXPECT_EQ(page->next_offset, next) << offset << "/" << limit;
  }
  auto summary = host().dictionary_diagnostic_summary(done.dictionary_id, done.dictionary_version);
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->warnings, 60u);
  EXPECT_EQ((*summary)->omitted, 0u);
  EXPECT_FALSE((*summary)->retryable);
}

TEST_F(EngineTest, StartingAnImportTakesTheRegistrationOnce) {
  open();
  auto token = register_file();
  // A start uses up the token, so the second one with the same token must select its files again.
  ASSERT_TRUE(host().start_import(request(token)));
  auto again = host().start_import(request(token));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "source_selection_expired");
  EXPECT_EQ(again.error().message, "Выберите исходные файлы повторно");
  // A fresh token is registered here, so that the refusal can come from the unknown target and not
  // from a spent registration.
  auto unknown_target = host().start_import(request(register_file(), "no_such_dict"));
  ASSERT_FALSE(unknown_target);
  EXPECT_EQ(unknown_target.error().code, "dictionary_not_found");
  auto version = request(register_file());
  version.api_version = 2;
  EXPECT_EQ(host().start_import(version).error().code, "unsupported_api_version");
}

TEST_F(EngineTest, TheDslSwitchSparesOnlyTheMdxImporter) {
  // Opens the engine with DSL imports switched off. Both requests below register the same kind of
  // file, so the importer binding decides which one passes.
  open(false);
  auto refused = host().start_import(request(register_file()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "capability_unavailable");
  EXPECT_EQ(refused.error().message, "Импорт DSL отключён");
  auto mdx = host().start_import_with_binding(request(register_file()),
                                              test_binding(std::string(kMdxImporterId)));
  ASSERT_TRUE(mdx) << mdx.error();
}

TEST_F(EngineTest, WorkspacesMoveIntoTheJobAndLinksAreRefused) {
  open();
  auto workspace = host().import_workspace();
  ASSERT_TRUE(workspace) << workspace.error();
  // The path is copied now because the workspace object is moved away at registration.
  const auto folder = workspace->path();
  EXPECT_TRUE(folder.filename().string().starts_with(".source-"));
  write_text(folder / "dict.dsl", "x");
  vorlane_model::import::SourceSelection selection;
  selection.main = folder / "dict.dsl";
  auto token = host().register_import_source(selection, std::move(*workspace), {});
  ASSERT_TRUE(token) << token.error();
  auto job_id = host().start_import(request(*token));
  ASSERT_TRUE(job_id) << job_id.error();
  // Starting the job moves the folder instead of copying it, and the stored source path follows to
  // its new place under the job's staging folder.
  EXPECT_FALSE(stdfs::exists(folder));
  auto stored = host().inner()->load_job(*job_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source->main, root_ / "staging" / *job_id / "input" / "dict.dsl");
  wait_for(*job_id);

  auto linked_space = host().import_workspace();
  ASSERT_TRUE(linked_space);
  const auto second = linked_space->path();
  // The link points at nothing, yet the error is about the path: a link is refused as such.
  stdfs::create_symlink(folder_ / "nowhere", folder_ / "link.dsl");
  selection.main = folder_ / "link.dsl";
  auto link = host().register_import_source(selection, std::move(*linked_space), {});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, "unsafe_resource_path");
  // The registration took over the workspace, so it must also remove it when it refuses; the
  // caller no longer holds anything to clean up.
  EXPECT_FALSE(stdfs::exists(second)) << "the refused registration's workspace is gone";
}

}  // namespace
}  // namespace vorlane_host::testing
