/*
 * Exercises the desktop service's read side: page limits and cursors, the registry of running
 * searches, and the service calls that use them. A search is checked, admitted under its id, run,
 * and removed from the registry when it ends, whether it succeeded, failed or was dropped. Lists
 * fetch in key order and hand back the last key of a page as the cursor for the next. The first
 * tests use the helpers and the registry alone; the DesktopServiceTest ones run against an open
 * library.
 */
#include "vorlane_desktop/service/desktop_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_harness.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_desktop/service/search_registry.hpp"

namespace vorlane_desktop::testing {
namespace {

using service::ApiRequest;
using service::PageRequest;
using service::SearchRegistry;
using vorlane_model::import::CancelToken;

// A limit out of range is moved to the nearest bound, not refused: 0 becomes 1 and 101 becomes
// 100. 4294967295 is the largest 32-bit value; read as signed it would be -1 and end up at 1.
TEST(PageLimitTest, LimitsAreClampedToOneToAHundred) {
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {
      {0, 1}, {1, 1}, {2, 2}, {99, 99}, {100, 100}, {101, 100}, {1000, 100}, {4294967295u, 100}};
  for (auto [asked, given] : rows) EXPECT_EQ(service::clamp_page_limit(asked), given) << asked;
}

// The caller fetches one row beyond the limit, and that row only tells that more follow. With 101
// rows and limit 100, k100 is dropped and the cursor is k99, the last row kept; with exactly 100
// rows there is no cursor.
TEST(PageLimitTest, OneRowMoreThanTheLimitNamesTheNextCursor) {
  struct Row {
    std::size_t fetched;
    std::uint32_t limit;
    std::size_t kept;
    std::optional<std::string> cursor;
  };
  const Row rows[] = {
      {0, 1, 0, std::nullopt},       {1, 1, 1, std::nullopt}, {2, 1, 1, "k0"},
      {100, 100, 100, std::nullopt}, {101, 100, 100, "k99"},  {5, 4, 4, "k3"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < row.fetched; ++i) keys.push_back("k" + std::to_string(i));
    // Shortens the vector in place, so the size checked next is that of the finished page.
    auto cursor = service::cut_page(keys, row.limit, [](const std::string& k) { return k; });
    EXPECT_EQ(keys.size(), row.kept) << row.fetched << "/" << row.limit;
    EXPECT_EQ(cursor, row.cursor) << row.fetched << "/" << row.limit;
  }
}

TEST(SearchRegistryTest, SixtyFourRunAtOnceAndADuplicateOrTheNextIsBusy) {
  SearchRegistry registry;
  std::vector<CancelToken> tokens(SearchRegistry::kMaxRunning);
  for (std::size_t i = 0; i < tokens.size(); ++i)
    ASSERT_TRUE(registry.enter("r" + std::to_string(i), tokens[i])) << i;
  EXPECT_EQ(registry.running(), 64u);
  // r64 is new and meets a full registry, r3 is already running. Both get the same code, so the
  // duplicate is tried again further down with room to spare.
  for (const char* id : {"r64", "r3"}) {
    auto busy = registry.enter(id, CancelToken());
    ASSERT_FALSE(busy) << id;
    EXPECT_EQ(busy.error().code, "search_busy");
    EXPECT_EQ(busy.error().message, "Слишком много поисковых запросов");
  }
  registry.leave("r3");
  EXPECT_TRUE(registry.enter("r64", CancelToken()));
  // Below the limit a duplicate is still busy.
  registry.leave("r64");
  // With r64 and r5 gone 62 searches run, so r6 can only be refused for its id.
  registry.leave("r5");
  EXPECT_EQ(registry.enter("r6", CancelToken()).error().code, "search_busy");
}

TEST(SearchRegistryTest, CancelReachesOnlyTheRunningIdAndKeepsItsEntry) {
  SearchRegistry registry;
  // The registry's token and the caller's share one state, which is how a cancel by id shows up in
  // `mine`.
  CancelToken mine, other;
  ASSERT_TRUE(registry.enter("mine", mine));
  ASSERT_TRUE(registry.enter("other", other));
  registry.cancel("nobody");
  // Ids are compared with their case, and cancelling an unknown id does nothing.
  registry.cancel("MINE");
  EXPECT_FALSE(mine.is_cancelled());
  registry.cancel("mine");
  EXPECT_TRUE(mine.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
  // A cancelled search keeps its place until leave is called; only then can its id be used again.
  EXPECT_EQ(registry.running(), 2u);
  registry.leave("mine");
  EXPECT_TRUE(registry.enter("mine", CancelToken()));
}

// Only the latest keystroke's search of a window is worth running: a new
// search cancels the same caller's searches that have not started, and
// nothing else.
TEST(SearchRegistryTest, ACallersNextSearchCancelsOnlyItsWaitingOnes) {
  SearchRegistry registry;
  CancelToken started, waiting, elsewhere, anonymous;
  ASSERT_TRUE(registry.enter("started", started, "main"));
  // Marks the search as begun, which shields it from the next search of the same window.
  ASSERT_TRUE(registry.start("started"));
  ASSERT_TRUE(registry.enter("waiting", waiting, "main"));
  ASSERT_TRUE(registry.enter("elsewhere", elsewhere, "side"));
  ASSERT_TRUE(registry.enter("anonymous", anonymous));
  // Has no caller either, yet does not cancel `anonymous`: searches without a caller are not
  // treated as one window.
  ASSERT_TRUE(registry.enter("another", CancelToken()));
  EXPECT_FALSE(waiting.is_cancelled() || elsewhere.is_cancelled() || anonymous.is_cancelled());
  ASSERT_TRUE(registry.enter("next", CancelToken(), "main"));
  EXPECT_FALSE(started.is_cancelled());
  EXPECT_TRUE(waiting.is_cancelled());
  EXPECT_FALSE(elsewhere.is_cancelled());
  EXPECT_FALSE(anonymous.is_cancelled());
  // The superseded search keeps its entry until it ends, and never starts.
  EXPECT_EQ(registry.running(), 6u);
  // start answers whether the search may still run: no for a cancelled one and no for an id that
  // was never entered.
  EXPECT_FALSE(registry.start("waiting"));
  EXPECT_TRUE(registry.start("elsewhere"));
  EXPECT_FALSE(registry.start("unknown"));
}

// Needed for letters of more than one byte, since std::string(n, c) repeats a single char.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class DesktopServiceTest : public CommandTest {
 protected:
  // Opens the library before each test; the test that needs it closed closes it itself.
  void SetUp() override { open_library(); }

  static vorlane_model::search::SearchRequest search_request(std::string id,
                                                             std::string query = "alpha") {
    vorlane_model::search::SearchRequest request;
    request.api_version = 1;
    request.request_id = std::move(id);
    request.query = std::move(query);
    request.limit = 5;
    return request;
  }
  static ApiRequest<PageRequest> page(std::optional<std::string> after, std::uint32_t limit,
                                      std::uint32_t version = 1) {
    return {version, {std::move(after), limit}};
  }
  // Ids are padded to three digits so that text order equals number order, g002 before g010. That
  // holds up to 1000 groups. A failing ASSERT leaves only this helper, not the test that called
  // it.
  void save_groups(int count) {
    for (int i = 0; i < count; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "g%03d", i);
      ASSERT_TRUE(host_->save_group(id, "Group", {}));
    }
  }
};

TEST_F(DesktopServiceTest, RequestIdsAreOneToAHundredAndTwentyEightBytes) {
  struct Row {
    std::string id;
    std::uint32_t version;
    const char* code;
  };
  // Length is counted in bytes: the Cyrillic letter takes two in UTF-8, so 64 of them make 128 and
  // pass, and 65 make 130. The last row is wrong in both respects and shows that the version is
  // tested before the id.
  const Row rows[] = {
      {std::string(128, 'a'), 1, "ok"},
      {std::string(129, 'a'), 1, "invalid_request_id"},
      {repeat("я", 64), 1, "ok"},                  // 128 bytes, 64 characters
      {repeat("я", 65), 1, "invalid_request_id"},  // 130 bytes
      {"", 1, "invalid_request_id"},
      {"", 2, "unsupported_api_version"},
  };
  for (const Row& row : rows) {
    auto request = search_request(row.id);
    request.api_version = row.version;
    auto got = service_->search(request);
    EXPECT_EQ(got ? "ok" : got.error().code, std::string(row.code)) << row.id.size();
  }
  EXPECT_EQ(service_->search(search_request("")).error().message, "Некорректный ID запроса");
}

TEST_F(DesktopServiceTest, AFullRegistryOrARunningIdRefusesTheSearchUntilOneEnds) {
  auto& registry = service_->searches();
  // Entered directly, without a search behind them, so they stay until the test removes them and
  // leave exactly one free place.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(registry.enter("held" + std::to_string(i), {}));
  EXPECT_TRUE(service_->search(search_request("free")));  // the 64th runs
  ASSERT_TRUE(registry.enter("held63", {}));
  EXPECT_EQ(service_->search(search_request("free")).error().code, "search_busy");
  registry.leave("held0");
  // 63 entries remain, so there is room, and held1 is refused because that id is still running.
  EXPECT_EQ(service_->search(search_request("held1")).error().code, "search_busy");
  EXPECT_TRUE(service_->search(search_request("free")));
  // The completed search has removed its own entry; what is left is held1 to held63.
  EXPECT_EQ(registry.running(), 63u);
}

TEST_F(DesktopServiceTest, ACancelledSearchEndsCancelledAndFreesItsId) {
  import_dictionary();
  CancelToken token;
  token.cancel();
  // The token is cancelled before the call. The search must report that and still give up its id,
  // or the second search under "once" would be busy.
  auto got = service_->search_cancellable(search_request("once"), token);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "cancelled");
  EXPECT_TRUE(service_->search(search_request("once")));
  service_->cancel_search("never-ran");
  EXPECT_EQ(service_->searches().running(), 0u);
}

TEST_F(DesktopServiceTest, ASearchIsCancellableFromItsAdmissionAndThenNeverSearches) {
  import_dictionary();
  auto ticket = service_->admit_search(search_request("early"), "main");
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(service_->searches().running(), 1u);
  // An id is unique across windows: "side" cannot take one that "main" has admitted.
  EXPECT_EQ(service_->admit_search(search_request("early"), "side").error().code, "search_busy");
  service_->cancel_search("early");
  // The ticket is moved in, and the entry is gone after the run even though the search was
  // cancelled.
  auto got = service_->run_search(std::move(*ticket), search_request("early"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "cancelled");
  EXPECT_EQ(got.error().message, "Операция отменена");
  EXPECT_EQ(service_->searches().running(), 0u);
  // A search admitted and dropped unrun frees its id as well.
  ASSERT_TRUE(service_->admit_search(search_request("dropped"), "main"));
  EXPECT_EQ(service_->searches().running(), 0u);
  EXPECT_TRUE(service_->search(search_request("early")));
  // The id is checked at admission, before anything is entered.
  EXPECT_EQ(service_->admit_search(search_request(""), "main").error().code, "invalid_request_id");
}

TEST_F(DesktopServiceTest, GroupPagesFollowTheKeysAtEveryLimitEdge) {
  save_groups(102);
  struct Row {
    std::optional<std::string> after;
    std::uint32_t limit;
    std::size_t items;
    std::optional<std::string> cursor;
  };
  // The keys are g000 to g101. After g000 there are 101 left, so a page of 100 ends at g100 with a
  // cursor; after g001 exactly 100 are left and there is none. A cursor need not be an existing
  // key: g0995 sorts between g099 and g100, g before all groups, and h after them, which gives an
  // empty page and no error.
  const Row rows[] = {
      {std::nullopt, 0, 1, "g000"},     {std::nullopt, 1, 1, "g000"},
      {std::nullopt, 100, 100, "g099"}, {std::nullopt, 101, 100, "g099"},
      {"g099", 100, 2, std::nullopt},   {"g000", 101, 100, "g100"},
      {"g001", 100, 100, std::nullopt}, {"g0995", 1, 1, "g100"},
      {"h", 5, 0, std::nullopt},        {"g", 2, 2, "g001"},
  };
  for (const Row& row : rows) {
    auto got = service_->groups(page(row.after, row.limit));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->data.items.size(), row.items) << row.after.value_or("-") << " " << row.limit;
    EXPECT_EQ(got->data.next_cursor, row.cursor) << row.after.value_or("-") << " " << row.limit;
    EXPECT_EQ(got->t_service_ms, 0.0);
  }
}

TEST_F(DesktopServiceTest, DictionaryPagesCarryOwnNamesFavouritesAndTheFirstGroups) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(import_dictionary("d" + std::to_string(i) + ".dsl"));
  // Pages come in id order, which need not be the order of import, so the expected ids are sorted
  // first.
  std::sort(ids.begin(), ids.end());
  ASSERT_TRUE(host_->edit_dictionary(ids[1], "Мой словарь", "описание"));
  ASSERT_TRUE(host_->set_dictionary_favorite(ids[2], true));
  save_groups(101);

  auto first = service_->dictionaries(page(std::nullopt, 2));
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->data.items.size(), 2u);
  EXPECT_EQ(first->data.next_cursor, ids[1]);
  EXPECT_EQ(first->data.items[0].title, "Scripted");
  EXPECT_EQ(first->data.items[1].title, "Мой словарь");
  EXPECT_TRUE(first->data.items[0].headwords_ready);
  EXPECT_GT(first->t_service_ms, 0.0);
  // 101 groups were saved; the page brings along the first 100.
  EXPECT_EQ(first->data.groups.size(), 100u);

  // Limit 0 is raised to 1, just enough for the one dictionary left, so no cursor follows.
  auto last = service_->dictionaries(page(first->data.next_cursor, 0));
  ASSERT_TRUE(last) << last.error();
  ASSERT_EQ(last->data.items.size(), 1u);
  EXPECT_EQ(last->data.items[0].dictionary_id, ids[2]);
  EXPECT_TRUE(last->data.items[0].favorite);
  EXPECT_FALSE(last->data.items[0].dictionary_version.empty());
  EXPECT_EQ(last->data.next_cursor, std::nullopt);
  // The cursor moves through the dictionaries only; the groups are the same on each page.
  EXPECT_EQ(last->data.groups, first->data.groups);
  EXPECT_EQ(last->data.catalog_revision, host_->library_snapshot().revision);
}

TEST_F(DesktopServiceTest, JobPagesFollowTheJobIds) {
  for (int i = 0; i < 3; ++i) import_dictionary("d" + std::to_string(i) + ".dsl");
  auto all = service_->jobs(page(std::nullopt, 100));
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->data.items.size(), 3u);
  EXPECT_EQ(all->data.next_cursor, std::nullopt);
  // Walks the list one job at a time, handing each cursor back. The third page is full but has no
  // cursor, so the loop ends without asking for an empty fourth page, and the ids must come out as
  // in the single large page.
  std::optional<std::string> after;
  std::vector<std::string> walked;
  do {
    auto one = service_->jobs(page(after, 1));
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->data.items.size(), 1u);
    walked.push_back(one->data.items[0].job_id);
    after = one->data.next_cursor;
  } while (after);
  ASSERT_EQ(walked.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(walked[i], all->data.items[i].job_id);
}

TEST_F(DesktopServiceTest, ListsTestTheirVersionBeforeAnythingElse) {
  // With no library open, getting the version error shows that the version is looked at before the
  // data. Both 0 and 2 are refused.
  close_library();  // the service itself stays usable
  EXPECT_EQ(service_->dictionaries(page(std::nullopt, 1, 2)).error().code,
            "unsupported_api_version");
  EXPECT_EQ(service_->groups(page(std::nullopt, 1, 0)).error().code, "unsupported_api_version");
  EXPECT_EQ(service_->jobs(page(std::nullopt, 1, 2)).error().code, "unsupported_api_version");
}

}  // namespace
}  // namespace vorlane_desktop::testing
