#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The storage tests' temporary folder serves these tests too.
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/index/segment_source.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_search::testing {

using vorlane_model::entry::EntryZone;
using vorlane_model::entry::ImportedEntry;
using vorlane_model::entry::ZoneKind;
using vorlane_testing::TestFolder;

struct Article {
  std::string entry_id;
  ImportedEntry entry;
};

// An article whose display headword is the first of `headwords`.
inline Article article(std::string entry_id, std::vector<std::string> headwords,
                       std::vector<EntryZone> zones = {}) {
  Article out;
  out.entry_id = std::move(entry_id);
  out.entry.source_id = out.entry_id;
  out.entry.display_headword = headwords.empty() ? std::string() : headwords.front();
  for (auto& text : headwords) out.entry.headwords.push_back({text, text, {}});
  out.entry.zones = std::move(zones);
  return out;
}

inline EntryZone zone(ZoneKind kind, std::string text) {
  return EntryZone{kind, std::move(text), {}};
}

// A dictionary version held in memory. `fail_at`, when set, makes the
// article of that position (from 1) fail as a damaged package would.
class MemorySource final : public index::SegmentSource {
 public:
  MemorySource(std::string id, std::string version, std::string title,
               std::vector<Article> articles)
      : id_(std::move(id)),
        version_(std::move(version)),
        title_(std::move(title)),
        articles_(std::move(articles)) {
    entries_ = articles_.size();
  }

  const std::string& dictionary_id() const override { return id_; }
  const std::string& dictionary_version() const override { return version_; }
  const std::string& title() const override { return title_; }
  std::uint64_t entries() const override { return entries_; }
  vorlane_model::error::Result<void> for_each_entry(const EntryHandler& handler) const override {
    std::size_t position = 0;
    for (const auto& a : articles_) {
      if (++position == fail_at) return vorlane_model::error::fail("invalid_data", "damaged");
      if (auto r = handler(a.entry_id, a.entry); !r) return r;
    }
    return {};
  }

  std::size_t fail_at = 0;
  std::uint64_t entries_ = 0;

 private:
  std::string id_, version_, title_;
  std::vector<Article> articles_;
};

inline std::vector<Article> numbered_articles(std::size_t count, const std::string& stem = "w") {
  std::vector<Article> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(article("e" + std::to_string(i), {stem + std::to_string(i)}));
  }
  return out;
}

// The first column of the first row of `sql` on a fresh read connection.
inline std::int64_t scalar(const index::SearchIndex& index, const std::string& sql) {
  auto connection = index.read_connection();
  if (!connection) return -1;
  auto value = connection->query_int64(sql);
  return value ? *value : -1;
}

// As `scalar`, on what the database file at `database` holds by itself,
// without its log: a copy of the file alone in `folder`, opened as it stands.
inline std::int64_t scalar_in_file_alone(const TestFolder& folder,
                                         const std::filesystem::path& database,
                                         const std::string& sql) {
  const auto alone = folder / "alone.sqlite";
  std::filesystem::copy_file(database, alone, std::filesystem::copy_options::overwrite_existing);
  vorlane_storage::sqlite::OpenOptions options;
  options.read_only = true;
  options.immutable = true;
  auto connection = vorlane_storage::sqlite::Connection::open(alone, options);
  if (!connection) return -1;
  auto value = connection->query_int64(sql);
  return value ? *value : -1;
}

// Whether `done` comes to hold within 30 s, asked every 10 ms: for what a
// thread finishes after the call that set it going has answered.
inline bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string text_value(const index::SearchIndex& index, const std::string& sql) {
  auto connection = index.read_connection();
  if (!connection) return "<no connection>";
  auto statement = connection->prepare(sql);
  if (!statement) return "<bad sql>";
  auto row = statement->step();
  if (!row || !*row) return "<no row>";
  return statement->string(0);
}

inline index::ProgressCallback ignore_progress() {
  return [](std::uint64_t, std::uint64_t) -> vorlane_model::error::Result<void> { return {}; };
}

// Runs both phases of `source` into `generation`.
inline void build_both(index::SearchIndex& index, const index::SegmentSource& source,
                       const std::string& generation) {
  vorlane_model::import::CancelToken cancel;
  auto headwords = index.prepare(source, generation, index::SearchIndex::Phase::headwords, cancel,
                                 ignore_progress());
  ASSERT_TRUE(headwords.has_value()) << headwords.error().text();
  auto full_text = index.prepare(source, generation, index::SearchIndex::Phase::full_text, cancel,
                                 ignore_progress());
  ASSERT_TRUE(full_text.has_value()) << full_text.error().text();
}

}  // namespace vorlane_search::testing
