// The query path over a small index built once per process: normalising the
// query text, morphology, the exact, prefix and full-text statements, keyset
// pages with their cursors, grouping and typo suggestions.
//
// Input: one control byte (mode, grouping, scope, assistance), one limit
// byte, then the query text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_search/cursor/query_hash.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/index/segment_source.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_search/query/search_service.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

using vorlane_model::entry::EntryZone;
using vorlane_model::entry::ImportedEntry;
using vorlane_model::entry::ZoneKind;
using vorlane_model::search::SearchMode;
using vorlane_model::search::SearchPage;
using vorlane_model::search::SearchRequest;
using vorlane_model::search::SearchScope;
namespace index = vorlane_search::index;

// One dictionary entry with the id it is indexed under; the two stay side by side because the
// entry handler takes them as separate arguments.
struct Article {
  std::string entry_id;
  ImportedEntry entry;
};

// Needs at least one headword, since the first becomes the display headword through front(). An
// empty text adds no zone at all, so such an entry has headwords only.
Article article(std::string id, std::vector<std::string> headwords, std::string text = {}) {
  Article out{std::move(id), {}};
  // Reads the id back from out, because the parameter was moved from on the line above.
  out.entry.source_id = out.entry_id;
  out.entry.display_headword = headwords.front();
  for (auto& word : headwords) out.entry.headwords.push_back({word, word, {}});
  if (!text.empty()) out.entry.zones.push_back(EntryZone{ZoneKind::definition, text, {}});
  return out;
}

class MemorySource final : public index::SegmentSource {
 public:
  MemorySource(std::string id, std::string title, std::vector<Article> articles)
      : id_(std::move(id)), title_(std::move(title)), articles_(std::move(articles)) {}
  const std::string& dictionary_id() const override { return id_; }
  const std::string& dictionary_version() const override { return version_; }
  const std::string& title() const override { return title_; }
  std::uint64_t entries() const override { return articles_.size(); }
  // Hands over the articles in stored order and stops at the first handler error, which it returns
  // unchanged, so a failure or cancellation in the consumer ends the walk early.
  vorlane_model::error::Result<void> for_each_entry(const EntryHandler& handler) const override {
    for (const auto& a : articles_) {
      if (auto r = handler(a.entry_id, a.entry); !r) return r;
    }
    return {};
  }

 private:
  std::string id_, version_ = "1", title_;
  std::vector<Article> articles_;
};

// The small corpora overlap on purpose-sized points: "catalog" is a headword of both a1 and a2,
// and gamma holds w0 to w39, so the prefix "w" alone matches 40 headwords, enough to fill a small
// page and leave more for a cursor.
std::vector<MemorySource> sources() {
  std::vector<Article> numbered;
  for (int i = 0; i < 40; ++i)
    numbered.push_back(article("n" + std::to_string(i), {"w" + std::to_string(i)}));
  return {
      MemorySource("alpha", "Alpha",
                   {article("a1", {"cat", "catalog"}, "a small pet"),
                    article("a2", {"catalog"}, "a list of items"),
                    article("a3", {"cats"}, "more than one cat"),
                    article("a4", {"running", "run"}, "to move fast"),
                    article("a5", {"naïve café"}, "Ünïcödé text ² ʰ"),
                    article("a6", {"rock"}, "rock beats paper")}),
      MemorySource("beta", "Beta",
                   {article("b1", {"кошка"}, "cat"), article("b2", {"кошки"}, "кошки бегают"),
                    article("b3", {"сталь"}, "металл")}),
      MemorySource("gamma", "Gamma", std::move(numbered)),
  };
}

// Members are destroyed in reverse order, so the index pointer is released before the folder that
// holds its files goes away. Keep folder first.
struct World {
  vorlane_testing::TestFolder folder;
  std::shared_ptr<index::SearchIndex> index;
  vorlane_storage::catalog::CatalogSnapshot snapshot;
};

// The order matters: every source goes through both phases in one generation, that generation is
// activated with the full list of expected versions, and only then is the typo index refreshed
// from the filled snapshot. Any failing step aborts the process.
void build(World& w) {
  auto opened = index::SearchIndex::open(w.folder.path());
  VORLANE_FUZZ_CHECK(opened.has_value());
  w.index = *opened;
  auto generation = w.index->begin_generation();
  VORLANE_FUZZ_CHECK(generation.has_value());
  vorlane_model::import::CancelToken cancel;
  auto progress = [](std::uint64_t, std::uint64_t) -> vorlane_model::error::Result<void> {
    return {};
  };
  std::vector<index::VersionKey> expected;
  for (const auto& source : sources()) {
    for (auto phase :
         {index::SearchIndex::Phase::headwords, index::SearchIndex::Phase::full_text}) {
      VORLANE_FUZZ_CHECK(w.index->prepare(source, *generation, phase, cancel, progress));
    }
    expected.push_back({source.dictionary_id(), source.dictionary_version()});
  }
  VORLANE_FUZZ_CHECK(w.index->activate_complete_generation(*generation, expected));
  // The ids and versions here must match those the sources report, and "latin" must keep leaving
  // out beta, because check_page relies on it.
  w.snapshot.revision = 3;
  w.snapshot.dictionaries = {
      {"alpha", "1", "Alpha", "en"}, {"beta", "1", "Beta", "ru"}, {"gamma", "1", "Gamma", ""}};
  w.snapshot.groups = {{"latin", "Latin", {"alpha", "gamma"}}};
  VORLANE_FUZZ_CHECK(w.index->refresh_typo_index(w.snapshot, cancel));
}

// Built on first use and dropped at exit, which removes its folder.
World& world() {
  // The world is default-constructed in place and then filled by the initializer of the second
  // static, so build runs once however often this is called.
  static World w;
  static const bool built = (build(w), true);
  (void)built;
  return w;
}

// The caller passes three bits, 0 to 7, and the remainder folds them: 5, 6 and 7 land on 0, 1 and
// 2 again. "missing" names no group in the snapshot, which exercises the lookup of an unknown one.
SearchScope scope(std::uint8_t pick) {
  switch (pick % 5) {
    case 1:
      return SearchScope::group("latin");
    case 2:
      return SearchScope::dictionaries({"beta", "alpha"});
    case 3:
      return SearchScope::group("missing");
    case 4:
      return SearchScope::favorites();
    default:
      return SearchScope::all();
  }
}

// A closed list: a search failing with a code not named here breaks the check in the target.
bool documented(std::string_view code) {
  for (std::string_view known : {"query_too_long", "scope_unavailable", "group_not_found",
                                 "invalid_cursor", "stale_cursor", "database_error", "disk_full"}) {
    if (code == known) return true;
  }
  return false;
}

void check_page(const SearchRequest& request, const SearchPage& page) {
  // Compares with page_size, not the raw limit, because the limit byte can be anything from 0 to
  // 255.
  VORLANE_FUZZ_CHECK(page.hits.size() <= vorlane_search::cursor::page_size(request.limit));
  VORLANE_FUZZ_CHECK(page.request_id == request.request_id);
  for (const auto& hit : page.hits) {
    // One direction only: a group size demands that grouping was requested, but a grouped request
    // may return hits without one.
    VORLANE_FUZZ_CHECK(!hit.group_size || request.group_headwords);
    if (request.scope.type == vorlane_model::search::SearchScopeType::dictionaries) {
      VORLANE_FUZZ_CHECK(hit.entry.dictionary_id != "gamma");
    }
    if (request.scope.type == vorlane_model::search::SearchScopeType::group) {
      VORLANE_FUZZ_CHECK(hit.entry.dictionary_id != "beta");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Morphology loads once, before the first input, so every input sees it
  // available and the runs stay repeatable.
  vorlane_search::morphology::wait_until_morphology_loaded();
  (void)world();
  return 0;
}

// Control bits from the lowest: two for mode, then grouping, morphology, typo suggestions, and
// three for scope. For example 0x2D gives mode 1, grouping and morphology on, suggestions off, and
// scope 1, the group "latin".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  SearchRequest request;
  request.api_version = 1;
  request.request_id = "fuzz";
  request.mode = static_cast<SearchMode>(control % 4);
  request.group_headwords = (control & 4) != 0;
  request.scope = scope(control >> 5);
  request.search_assist.morphology = (control & 8) != 0;
  request.search_assist.typo_suggestions = (control & 16) != 0;
  request.limit = data[1];
  // The bytes go in as they are, so the query may be empty (size 2) or invalid UTF-8.
  request.query.assign(reinterpret_cast<const char*>(data) + 2, size - 2);

  World& w = world();
  vorlane_search::query::SearchService service(w.index);
  vorlane_model::import::CancelToken cancel;
  auto first = service.search(request, w.snapshot, cancel);
  if (!first) {
    VORLANE_FUZZ_CHECK(documented(first.error().code));
    return 0;
  }
  check_page(request, *first);
  if (!first->next_cursor) return 0;

  // The next page continues the order: none of its hits was on the first.
  request.cursor = first->next_cursor;
  // Only the cursor differs from the first request and the snapshot is unchanged, so here even a
  // documented error such as stale_cursor counts as a failure.
  auto second = service.search(request, w.snapshot, cancel);
  VORLANE_FUZZ_CHECK(second.has_value());
  check_page(request, *second);
  // Keys join dictionary and entry id, as in "alpha/a1", so equal entry ids in different
  // dictionaries would not pass for a repeat.
  std::set<std::string> seen;
  for (const auto& hit : first->hits)
    seen.insert(hit.entry.dictionary_id + "/" + hit.entry.entry_id);
  for (const auto& hit : second->hits) {
    VORLANE_FUZZ_CHECK(!seen.contains(hit.entry.dictionary_id + "/" + hit.entry.entry_id));
  }
  return 0;
}
