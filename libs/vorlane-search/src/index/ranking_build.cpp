#include "index/ranking_build.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "index/table_tokenizer.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::Connection;

namespace {

struct Match {
  double frequency = 0;
  std::uint32_t length = 0;
  std::string form;
  std::string entry_id;
  std::int64_t document = 0;
};

bool rank_order(const Match& a, const Match& b) {
  return std::tie(a.frequency, a.length, a.form, a.entry_id) <
         std::tie(b.frequency, b.length, b.form, b.entry_id);
}

std::string quoted_term(std::string_view term) {
  std::string out = "\"";
  for (char c : term) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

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

Result<void> RankingCollector::add(std::int64_t document,
                                   const std::array<std::string_view, 5>& columns) {
  seen_.clear();
  std::uint32_t length = 0;
  for (std::string_view column : columns) {
    VORLANE_TRY(tokenizer_.tokenize(column, [&](std::string_view token) {
      ++length;
      seen_.emplace(token);
      return true;
    }));
  }
  for (const auto& term : seen_) ++term_documents_[term];
  if (lengths_.empty() || document < first_) first_ = document;
  if (lengths_.empty() || document > last_) last_ = document;
  if (lengths_.empty() || length < min_length_) min_length_ = length;
  max_length_ = std::max(max_length_, length);
  lengths_[document] = length;
  tokens_ += length;
  return {};
}

Result<void> RankingCollector::write(Connection& writer, const std::string& generation,
                                     const std::string& dictionary_id,
                                     const std::string& dictionary_version,
                                     const vorlane_model::import::CancelToken& cancel) {
  VORLANE_TRY(delete_rankings(writer, generation, dictionary_id, dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(
      auto segment,
      writer.prepare("INSERT INTO ranking_segments(generation_id,dictionary_id,dictionary_version,"
                     "rows,tokens,first_doc,last_doc,min_length,max_length) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  VORLANE_TRY(segment.bind_all(generation, dictionary_id, dictionary_version,
                               static_cast<std::int64_t>(lengths_.size()), tokens_, first_, last_,
                               static_cast<std::int64_t>(min_length_),
                               static_cast<std::int64_t>(max_length_)));
  VORLANE_TRY(segment.run());
  const std::int64_t segment_id = writer.last_insert_rowid();
  VORLANE_TRY(write_lengths(writer, segment_id));
  VORLANE_ASSIGN_OR_RETURN(
      auto term_row,
      writer.prepare("INSERT INTO ranking_terms(term,segment_id,documents) VALUES(?1,?2,?3)"));
  for (const auto& [term, documents] : term_documents_) {
    term_row.reset();
    VORLANE_TRY(term_row.bind_borrowed(1, term));
    VORLANE_TRY(term_row.bind(2, segment_id));
    VORLANE_TRY(term_row.bind(3, static_cast<std::int64_t>(documents)));
    VORLANE_TRY(term_row.run());
  }
  for (const auto& [term, documents] : term_documents_) {
    if (documents < kRankedTermDocuments) continue;
    VORLANE_TRY(cancel.check());
    VORLANE_TRY(write_term(writer, segment_id, term));
  }
  return {};
}

Result<void> RankingCollector::write_lengths(Connection& writer, std::int64_t segment) {
  VORLANE_ASSIGN_OR_RETURN(
      auto insert,
      writer.prepare("INSERT INTO ranking_lengths(segment_id,doc_id,length) VALUES(?1,?2,?3)"));
  for (const auto& [document, length] : lengths_) {
    insert.reset();
    VORLANE_TRY(insert.bind(1, segment));
    VORLANE_TRY(insert.bind(2, document));
    VORLANE_TRY(insert.bind(3, static_cast<std::int64_t>(length)));
    VORLANE_TRY(insert.run());
  }
  return {};
}

Result<void> RankingCollector::write_term(Connection& writer, std::int64_t segment,
                                          const std::string& term) {
  std::vector<Match> matches;
  {
    VORLANE_ASSIGN_OR_RETURN(
        auto rows,
        writer.prepare_cached(
            "SELECT fulltext.rowid,vorlane_match_frequency(fulltext),d.sort_form,d.entry_id "
            "FROM fulltext CROSS JOIN documents AS d ON d.id=fulltext.rowid "
            "WHERE fulltext MATCH ?1 AND fulltext.rowid BETWEEN ?2 AND ?3"));
    const std::string expression = quoted_term(term);
    VORLANE_TRY(rows.bind_borrowed(1, expression));
    VORLANE_TRY(rows.bind(2, first_));
    VORLANE_TRY(rows.bind(3, last_));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, rows.step());
      if (!row) break;
      auto length = lengths_.find(rows.int64(0));
      if (length == lengths_.end()) continue;  // not of this segment
      matches.push_back(
          {rows.real(1), length->second, rows.string(2), rows.string(3), rows.int64(0)});
    }
  }
  std::sort(matches.begin(), matches.end(), rank_order);
  VORLANE_ASSIGN_OR_RETURN(auto group,
                           writer.prepare_cached("INSERT INTO ranking_groups(segment_id,term,"
                                                 "frequency,documents,kept,min_length) "
                                                 "VALUES(?1,?2,?3,?4,?5,?6)"));
  VORLANE_ASSIGN_OR_RETURN(auto posting,
                           writer.prepare_cached("INSERT INTO ranking_postings(segment_id,term,"
                                                 "frequency,length,form,entry_id,doc_id) "
                                                 "VALUES(?1,?2,?3,?4,?5,?6,?7)"));
  for (std::size_t begin = 0; begin < matches.size();) {
    std::size_t end = begin;
    while (end < matches.size() && matches[end].frequency == matches[begin].frequency) ++end;
    const std::size_t kept = std::min(end - begin, kRankedGroupDepth);
    group.reset();
    VORLANE_TRY(group.bind(1, segment));
    VORLANE_TRY(group.bind_borrowed(2, term));
    VORLANE_TRY(group.bind(3, matches[begin].frequency));
    VORLANE_TRY(group.bind(4, static_cast<std::int64_t>(end - begin)));
    VORLANE_TRY(group.bind(5, static_cast<std::int64_t>(kept)));
    VORLANE_TRY(group.bind(6, static_cast<std::int64_t>(matches[begin].length)));
    VORLANE_TRY(group.run());
    for (std::size_t i = begin; i < begin + kept; ++i) {
      const Match& m = matches[i];
      posting.reset();
      VORLANE_TRY(posting.bind(1, segment));
      VORLANE_TRY(posting.bind_borrowed(2, term));
      VORLANE_TRY(posting.bind(3, m.frequency));
      VORLANE_TRY(posting.bind(4, static_cast<std::int64_t>(m.length)));
      VORLANE_TRY(posting.bind_borrowed(5, m.form));
      VORLANE_TRY(posting.bind_borrowed(6, m.entry_id));
      VORLANE_TRY(posting.bind(7, m.document));
      VORLANE_TRY(posting.run());
    }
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

Result<void> delete_version_rankings(Connection& writer, const std::string& dictionary_id,
                                     const std::string& dictionary_version) {
  return run_with(writer,
                  "DELETE FROM ranking_segments WHERE dictionary_id=?1 AND dictionary_version=?2",
                  dictionary_id, &dictionary_version);
}

}  // namespace vorlane_search::index::detail
