/*
 * Turns the documents of one segment into stored rankings. `add` tokenizes a document into
 * postings, one per term it holds, and `write` stores the segment row, document lengths, term
 * counts and, for terms held by at least `kRankedTermDocuments` documents, their frequency groups
 * and posting lists. Terms and documents are known by their index in parallel vectors, so those
 * vectors must grow together and are never reordered; sorting is done on lists of indices or on
 * copies. `write` belongs after the last `add`, and stores the segment row first because the other
 * rows carry its rowid.
 */
#include "index/ranking_build.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "index/kept_rankings.hpp"
#include "index/posting_lists.hpp"
#include "index/ranking_functions.hpp"
#include "index/row_inserter.hpp"
#include "index/table_tokenizer.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::Connection;

namespace {

// A match of a common term, ordered as any table's bm25 orders the matches
// of one frequency group.
struct Match {
  double frequency = 0;
  std::uint32_t length = 0;
  // Both texts point into the collector's `forms_` and `entry_ids_`, so sorting moves pointers
  // instead of strings. Those vectors must not grow while matches exist.
  const std::string* form = nullptr;
  const std::string* entry_id = nullptr;
  std::int64_t document = 0;
};

// Lower frequency first, then the shorter document, then form and entry id. The text pointers are
// dereferenced, so both must be set.
bool rank_order(const Match& a, const Match& b) {
  return std::tie(a.frequency, a.length, *a.form, *a.entry_id) <
         std::tie(b.frequency, b.length, *b.form, *b.entry_id);
}

// The end of the run of matches from `begin` on that share `same`.
template <class Same>
std::vector<Match>::iterator run_end(std::vector<Match>::iterator begin,
                                     std::vector<Match>::iterator end, Same same) {
  // Each element is compared with the first, not with its neighbour. An empty range returns `end`
  // without dereferencing `begin`; otherwise the run holds at least one match, which lets the
  // callers' loops advance.
  return std::find_if_not(begin, end, [&](const Match& m) { return same(*begin, m); });
}

// Puts the matches in `rank_order` as far as the stored rows need it: every
// group of one frequency in order of size, and of each group only the rows
// kept, its first `kRankedGroupDepth`, in full order. Texts are compared
// only within a run of one size that reaches into the kept rows; the rest
// of a group is counted, never stored, so its order does not matter.
void order_kept_matches(std::vector<Match>& matches) {
  // This cheap numeric sort makes every frequency group contiguous and, within it, every run of
  // one length. The loops below rely on both.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return std::tie(a.frequency, a.length) < std::tie(b.frequency, b.length);
  });
  auto same_frequency = [](const Match& a, const Match& b) { return a.frequency == b.frequency; };
  auto same_length = [](const Match& a, const Match& b) { return a.length == b.length; };
  for (auto group = matches.begin(); group != matches.end();) {
    const auto group_end = run_end(group, matches.end(), same_frequency);
    const auto cut = group + std::min<std::ptrdiff_t>(group_end - group, kRankedGroupDepth);
    // A run that starts before the cut is sorted whole, even if it reaches past it, since any of
    // its rows may belong among those kept. In a group with runs of 1000, 500 and 100 the cut is
    // at 1024: the first two runs are sorted by text, the third starts at 1500 and is left alone.
    for (auto run = group; run < cut;) {
      const auto end = run_end(run, group_end, same_length);
      std::sort(run, end, rank_order);
      run = end;
    }
    group = group_end;
  }
}

// Binds the texts to ?1, ?2 and ?3 in argument order. A null `b` or `c` is skipped, so the SQL
// must use just as many parameters as texts are passed.
Result<void> run_with(Connection& writer, const char* sql, const std::string& a,
                      const std::string* b = nullptr, const std::string* c = nullptr) {
  VORLANE_ASSIGN_OR_RETURN(auto statement, writer.prepare_cached(sql));
  VORLANE_TRY(statement.bind_borrowed(1, a));
  if (b) VORLANE_TRY(statement.bind_borrowed(2, *b));
  if (c) VORLANE_TRY(statement.bind_borrowed(3, *c));
  return statement.run();
}

}  // namespace

Result<RankingCollector> RankingCollector::create(Connection& writer) {
  VORLANE_ASSIGN_OR_RETURN(auto tokenizer, table_tokenizer(writer));
  return RankingCollector(std::move(tokenizer));
}

// Doubles the table, starting from 1024 slots. The size stays a power of two, which the masks here
// and in `term_id` depend on. Ids do not change, as only the slots are rebuilt.
void RankingCollector::grow_term_slots() {
  std::vector<TermSlot> slots(std::max<std::size_t>(term_slots_.size() * 2, 1024));
  const std::size_t mask = slots.size() - 1;
  // The terms are known to be distinct, so the probe only looks for an empty slot and compares no
  // text. The stored hashes spare hashing every term again.
  for (std::uint32_t id = 0; id < terms_.size(); ++id) {
    std::size_t at = term_hashes_[id] & mask;
    while (slots[at].id != 0) at = (at + 1) & mask;
    // The slot position comes from the low bits of the hash and the tag from the high ones, so
    // terms that crowd the same slots still mostly differ in their tags.
    slots[at] = {id + 1, static_cast<std::uint32_t>(term_hashes_[id] >> 32)};
  }
  term_slots_ = std::move(slots);
}

// Finds the token's id or assigns the next one, counting from 0. The growth check must come before
// the mask is taken: an empty table has no valid mask, and 2 > 0 gives it its first 1024 slots.
// Once 512 terms are held, 513 * 2 exceeds 1024 and the next lookup doubles the table.
std::uint32_t RankingCollector::term_id(std::string_view token) {
  // At most half full, so a probe always ends at an empty slot.
  if ((terms_.size() + 1) * 2 > term_slots_.size()) grow_term_slots();
  const std::size_t hash = std::hash<std::string_view>{}(token);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = term_slots_.size() - 1;
  std::size_t at = hash & mask;
  for (; term_slots_[at].id != 0; at = (at + 1) & mask) {
    const TermSlot& slot = term_slots_[at];
    // Equal tags do not prove equal terms, so the text has the last word.
    if (slot.tag == tag && terms_[slot.id - 1] == token) return slot.id - 1;
  }
  // The probe stopped at an empty slot `at`, which the new term takes below. The per-term vectors
  // are extended together; a posting mark of 0 means the term has no posting yet.
  const auto id = static_cast<std::uint32_t>(terms_.size());
  terms_.emplace_back(token);
  term_hashes_.push_back(hash);
  term_documents_.push_back(0);
  term_posting_.push_back(0);
  term_slots_[at] = {id + 1, tag};
  return id;
}

// Records one document under the next free slot. If tokenizing fails, postings already appended
// remain without a document for their slot, so a collector that returned an error must not go on
// to `write`.
Result<void> RankingCollector::add(std::int64_t document, std::string_view sort_form,
                                   std::string_view entry_id,
                                   const std::array<std::string_view, 5>& columns) {
  const auto slot = static_cast<std::uint32_t>(documents_.size());
  // This document's postings are appended from `begin` on, one per term at
  // its first instance; a term's mark tells whether it already has one.
  const std::size_t begin = postings_.size();
  std::uint32_t length = 0;
  for (std::size_t column = 0; column < columns.size(); ++column) {
    // Summed in the order FTS5 lists a term's instances: column, then offset.
    const double weight = column < std::size(kColumnWeights) ? kColumnWeights[column] : 1.0;
    VORLANE_TRY(tokenizer_.tokenize(columns[column], [&](std::string_view token) {
      // Counts every token the tokenizer reports, repeats included, over all five columns.
      ++length;
      const std::uint32_t term = term_id(token);
      const std::size_t mark = term_posting_[term];
      // With `begin` at 10, a mark of 11 means the posting at index 10, which is this document's,
      // while a mark of 10 means index 9, left by an earlier document. Marks therefore need no
      // clearing between documents.
      if (mark > begin) {
        // A term found twice in column 0 and once in column 1 ends up with 8 + 8 + 3 = 19.
        postings_[mark - 1].frequency += weight;
        return true;
      }
      // Reached once per document and term, so this count equals the number of the term's
      // postings. `common_postings` sizes its groups by it.
      ++term_documents_[term];
      postings_.push_back({term, slot, weight});
      term_posting_[term] = postings_.size();
      return true;
    }));
  }
  // The first document sets these bounds whatever their initial zeros are, so the tests must run
  // before `documents_` grows below. The maximum length needs no such test, as a length is never
  // below 0.
  if (documents_.empty() || document < first_) first_ = document;
  if (documents_.empty() || document > last_) last_ = document;
  if (documents_.empty() || length < min_length_) min_length_ = length;
  max_length_ = std::max(max_length_, length);
  documents_.push_back(document);
  lengths_.push_back(length);
  forms_.emplace_back(sort_form);
  entry_ids_.emplace_back(entry_id);
  tokens_ += length;
  return {};
}

// Sorts ids, not `terms_`, because postings refer to terms by id. std::string compares by unsigned
// bytes, as SQLite's default collation does.
std::vector<std::uint32_t> RankingCollector::terms_in_order() const {
  std::vector<std::uint32_t> order(terms_.size());
  for (std::uint32_t id = 0; id < order.size(); ++id) order[id] = id;
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return terms_[a] < terms_[b]; });
  return order;
}

// The postings of the terms that get rankings, grouped by term: those of
// term t are [offsets[t], offsets[t+1]).
std::vector<RankingCollector::Posting> RankingCollector::common_postings(
    std::vector<std::size_t>& offsets) const {
  // Running totals in which a rare term takes no room: with 300, 5 and 400 documents the offsets
  // are 0, 300, 300 and 700.
  offsets.assign(terms_.size() + 1, 0);
  for (std::size_t id = 0; id < terms_.size(); ++id) {
    const bool common = term_documents_[id] >= kRankedTermDocuments;
    offsets[id + 1] = offsets[id] + (common ? term_documents_[id] : 0);
  }
  std::vector<Posting> grouped(offsets.back());
  // The next free place of each term. A single pass over the postings fills the groups and keeps
  // each one in the order the documents were added.
  std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
  for (const Posting& posting : postings_) {
    if (term_documents_[posting.term] < kRankedTermDocuments) continue;
    grouped[next[posting.term]++] = posting;
  }
  return grouped;
}

Result<void> RankingCollector::write(Connection& writer, const std::string& generation,
                                     const std::string& dictionary_id,
                                     const std::string& dictionary_version,
                                     const vorlane_model::import::CancelToken& cancel) {
  // Clears an earlier build of the same segment, so writing again replaces its rankings. Deleting
  // nothing is no error.
  VORLANE_TRY(delete_rankings(writer, generation, dictionary_id, dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(
      auto segment,
      writer.prepare("INSERT INTO ranking_segments(generation_id,dictionary_id,dictionary_version,"
                     "rows,tokens,first_doc,last_doc,min_length,max_length) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  // A segment without documents still gets its row, with all figures zero.
  VORLANE_TRY(segment.bind_all(generation, dictionary_id, dictionary_version,
                               static_cast<std::int64_t>(documents_.size()), tokens_, first_, last_,
                               static_cast<std::int64_t>(min_length_),
                               static_cast<std::int64_t>(max_length_)));
  VORLANE_TRY(segment.run());
  // Must be read before any other insert on this connection, which could change the last rowid.
  const std::int64_t segment_id = writer.last_insert_rowid();
  VORLANE_TRY(write_lengths(writer, segment_id));
  // Rows go in in key order, so each insert appends to its B-tree.
  const std::vector<std::uint32_t> order = terms_in_order();
  VORLANE_TRY(write_terms(writer, segment_id, order));
  std::vector<std::size_t> offsets;
  const std::vector<Posting> grouped = common_postings(offsets);
  for (std::uint32_t id : order) {
    // Rare terms have their row in `ranking_terms` and nothing more.
    if (term_documents_[id] < kRankedTermDocuments) continue;
    // Checked once per common term. Stopping here undoes nothing already written; that is left to
    // the caller's transaction.
    VORLANE_TRY(cancel.check());
    const std::span<const Posting> postings(grouped.data() + offsets[id],
                                            offsets[id + 1] - offsets[id]);
    VORLANE_TRY(write_term(writer, segment_id, terms_[id], postings));
    VORLANE_TRY(write_posting_list(writer, segment_id, terms_[id], list_postings(postings)));
  }
  return {};
}

// Replaces slots by document ids and adds the lengths. Every match is listed, unlike in
// `write_term`, where a group is cut at its depth.
std::vector<ListPosting> RankingCollector::list_postings(std::span<const Posting> postings) const {
  std::vector<ListPosting> out;
  out.reserve(postings.size());
  for (const Posting& p : postings)
    out.push_back({documents_[p.slot], p.frequency, lengths_[p.slot]});
  return out;
}

Result<void> RankingCollector::write_lengths(Connection& writer, std::int64_t segment) {
  // Documents may have been added in any id order. Only this list of slots is sorted, since the
  // postings and the other per-document vectors depend on the slots.
  std::vector<std::uint32_t> order(documents_.size());
  for (std::uint32_t slot = 0; slot < order.size(); ++slot) order[slot] = slot;
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return documents_[a] < documents_[b]; });
  using Lengths = RowInserter<std::int64_t, std::int64_t, std::int64_t>;
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      Lengths::create(writer, "INSERT INTO ranking_lengths(segment_id,doc_id,length) VALUES"));
  for (std::uint32_t slot : order) {
    VORLANE_TRY(insert.add({segment, documents_[slot], static_cast<std::int64_t>(lengths_[slot])}));
  }
  return insert.finish();
}

Result<void> RankingCollector::write_terms(Connection& writer, std::int64_t segment,
                                           const std::vector<std::uint32_t>& order) {
  using Terms = RowInserter<std::int64_t, const std::string*, std::int64_t>;
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      Terms::create(writer, "INSERT INTO ranking_terms(segment_id,term,documents) VALUES"));
  for (std::uint32_t id : order) {
    // The row holds a pointer into `terms_`, so no term may be added before `finish`.
    VORLANE_TRY(insert.add({segment, &terms_[id], static_cast<std::int64_t>(term_documents_[id])}));
  }
  return insert.finish();
}

// Stores one row per distinct frequency of the term, and with it the group's first matches in rank
// order. A group of 3000 matches is stored with documents 3000 and kept 1024.
Result<void> RankingCollector::write_term(Connection& writer, std::int64_t segment,
                                          const std::string& term,
                                          std::span<const Posting> postings) {
  std::vector<Match> matches;
  matches.reserve(postings.size());
  for (const Posting& p : postings) {
    matches.push_back(
        {p.frequency, lengths_[p.slot], &forms_[p.slot], &entry_ids_[p.slot], documents_[p.slot]});
  }
  order_kept_matches(matches);
  VORLANE_ASSIGN_OR_RETURN(auto group,
                           writer.prepare_cached("INSERT INTO ranking_groups(segment_id,term,"
                                                 "frequency,documents,kept,min_length) "
                                                 "VALUES(?1,?2,?3,?4,?5,?6)"));
  std::vector<KeptMatch> kept_matches;
  for (std::size_t begin = 0; begin < matches.size();) {
    // Exact comparison of doubles works because the weights are small whole numbers whose sums are
    // exact: one instance weighing 3 and three weighing 1 fall in the same group.
    std::size_t end = begin;
    while (end < matches.size() && matches[end].frequency == matches[begin].frequency) ++end;
    const std::size_t kept = std::min(end - begin, kRankedGroupDepth);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    group.reset();
    VORLANE_TRY(group.bind(1, segment));
    VORLANE_TRY(group.bind_borrowed(2, term));
    VORLANE_TRY(group.bind(3, matches[begin].frequency));
    VORLANE_TRY(group.bind(4, static_cast<std::int64_t>(end - begin)));
    VORLANE_TRY(group.bind(5, static_cast<std::int64_t>(kept)));
    // The group is sorted by length first, so its first match is the shortest of all its
    // documents, not just of those kept.
    VORLANE_TRY(group.bind(6, static_cast<std::int64_t>(matches[begin].length)));
    VORLANE_TRY(group.run());
    kept_matches.clear();
    for (std::size_t i = begin; i < begin + kept; ++i)
      kept_matches.push_back({matches[i].document, matches[i].length});
    // `first_` is the same value the segment row holds as `first_doc`.
    VORLANE_TRY(
        write_kept_group(writer, segment, term, matches[begin].frequency, first_, kept_matches));
    begin = end;
  }
  return {};
}

Result<void> delete_rankings(Connection& writer, const std::string& generation,
                             const std::string& dictionary_id,
                             const std::string& dictionary_version) {
  return run_with(writer,
                  "DELETE FROM ranking_segments WHERE generation_id=?1 AND dictionary_id=?2 AND "
                  "dictionary_version=?3",
                  generation, &dictionary_id, &dictionary_version);
}

Result<void> delete_generation_rankings(Connection& writer, const std::string& generation) {
  return run_with(writer, "DELETE FROM ranking_segments WHERE generation_id=?1", generation);
}

// Here ?1 is the dictionary id, not the generation as in the two deletions above.
Result<void> delete_version_rankings(Connection& writer, const std::string& dictionary_id,
                                     const std::string& dictionary_version) {
  return run_with(writer,
                  "DELETE FROM ranking_segments WHERE dictionary_id=?1 AND dictionary_version=?2",
                  dictionary_id, &dictionary_version);
}

}  // namespace vorlane_search::index::detail
