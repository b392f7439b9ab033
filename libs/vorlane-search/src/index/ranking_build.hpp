#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/posting_lists.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/tokenizer.hpp"

namespace vorlane_search::index::detail {

// Documents of a segment a term must be held by before its matches are
// ranked ahead of time; below it, ranking at search time is cheap.
inline constexpr std::uint32_t kRankedTermDocuments = 256;
// Matches kept per term and frequency group: deep enough for the pages a
// user turns; a search that needs more takes the direct query.
inline constexpr std::size_t kRankedGroupDepth = 1024;

// Gathers, while a segment's full-text rows are written, what its rankings
// need: the rows, their sizes in tokens, the documents of every term and
// each document's weighted frequency of each of its terms; `write` then
// stores the segment's rankings in the phase's last transaction. The
// tokenizer is the table's own, so the counts are FTS5's, and ranking from
// them spares a full-text query per common term.
class RankingCollector {
 public:
  [[nodiscard]] static vorlane_model::error::Result<RankingCollector> create(
      vorlane_storage::sqlite::Connection& writer);

  // One document's five columns, as inserted, with the form and entry id
  // its matches are ordered by.
  [[nodiscard]] vorlane_model::error::Result<void> add(
      std::int64_t document, std::string_view sort_form, std::string_view entry_id,
      const std::array<std::string_view, 5>& columns);

  [[nodiscard]] vorlane_model::error::Result<void> write(
      vorlane_storage::sqlite::Connection& writer, const std::string& generation,
      const std::string& dictionary_id, const std::string& dictionary_version,
      const vorlane_model::import::CancelToken& cancel);

 private:
  // One term of one document: the document by its place in `documents_`.
  struct Posting {
    std::uint32_t term = 0;
    std::uint32_t slot = 0;
    double frequency = 0;
  };

  explicit RankingCollector(vorlane_storage::sqlite::Tokenizer tokenizer)
      : tokenizer_(std::move(tokenizer)) {}

  std::uint32_t term_id(std::string_view token);
  [[nodiscard]] std::vector<std::uint32_t> terms_in_order() const;
  [[nodiscard]] std::vector<Posting> common_postings(std::vector<std::size_t>& offsets) const;
  [[nodiscard]] vorlane_model::error::Result<void> write_lengths(
      vorlane_storage::sqlite::Connection& writer, std::int64_t segment);
  [[nodiscard]] vorlane_model::error::Result<void> write_terms(
      vorlane_storage::sqlite::Connection& writer, std::int64_t segment,
      const std::vector<std::uint32_t>& order);
  [[nodiscard]] std::vector<ListPosting> list_postings(std::span<const Posting> postings) const;
  [[nodiscard]] vorlane_model::error::Result<void> write_term(
      vorlane_storage::sqlite::Connection& writer, std::int64_t segment, const std::string& term,
      std::span<const Posting> postings);

  vorlane_storage::sqlite::Tokenizer tokenizer_;
  // Term ids by text, open addressing with linear probing: every token of
  // every document is looked up, and a node per term would cost a cache
  // miss each. A slot holds 1 + the term id (0: empty) and its hash's high
  // bits, so that most probes compare no text.
  struct TermSlot {
    std::uint32_t id = 0;
    std::uint32_t tag = 0;
  };
  void grow_term_slots();
  std::vector<TermSlot> term_slots_;
  std::vector<std::size_t> term_hashes_;        // by term id
  std::vector<std::string> terms_;              // by term id
  std::vector<std::uint32_t> term_documents_;   // by term id
  std::vector<std::int64_t> documents_;         // by slot, in the order added
  std::vector<std::uint32_t> lengths_;          // by slot
  std::vector<std::string> forms_, entry_ids_;  // by slot
  std::vector<Posting> postings_;
  // By term id: 1 + the place in `postings_` of the term's latest posting.
  std::vector<std::size_t> term_posting_;
  std::int64_t tokens_ = 0;
  std::uint32_t min_length_ = 0;
  std::uint32_t max_length_ = 0;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

// Removes the rankings of one segment, of every segment of a generation, or
// of a version across generations: wherever full-text rows are deleted.
[[nodiscard]] vorlane_model::error::Result<void> delete_rankings(
    vorlane_storage::sqlite::Connection& writer, const std::string& generation,
    const std::string& dictionary_id, const std::string& dictionary_version);
[[nodiscard]] vorlane_model::error::Result<void> delete_generation_rankings(
    vorlane_storage::sqlite::Connection& writer, const std::string& generation);
[[nodiscard]] vorlane_model::error::Result<void> delete_version_rankings(
    vorlane_storage::sqlite::Connection& writer, const std::string& dictionary_id,
    const std::string& dictionary_version);

}  // namespace vorlane_search::index::detail
