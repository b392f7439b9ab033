#include "query/ranked_full_text.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <queue>
#include <tuple>

#include "index/kept_rankings.hpp"
#include "index/posting_lists.hpp"
#include "index/ranking_build.hpp"
#include "index/ranking_functions.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::query::detail {

using index::detail::bm25_score;
using index::detail::TermStatistics;
using vorlane_model::error::Result;

namespace {

using Outcome = Result<std::optional<std::vector<RankedRow>>>;

constexpr std::int64_t kNoLength = std::int64_t{1} << 40;

bool key_less(const RankedRow& a, const RankedRow& b) {
  return std::tie(a.score, a.form, a.dictionary_id, a.entry_id) <
         std::tie(b.score, b.form, b.dictionary_id, b.entry_id);
}

// The matches of one segment in sort order: one frequency group of its
// kept rankings, or every match of a term the segment holds rarely.
struct Source {
  std::string dictionary_id;
  std::deque<RankedRow> ready;  // in sort order, final
  // Groups only: the kept matches, read when the group is first reached,
  // and how far they have been handed out. Matches of one size are kept in
  // sort order, so a run of one score and one size is handed out a match
  // at a time, each match's form and entry id read only as it is.
  bool group = false;
  bool opened = false;
  std::int64_t segment = 0;
  std::int64_t first_doc = 0;
  double frequency = 0;
  std::int64_t kept = 0;
  bool truncated = false;
  std::int64_t start_length = 0;
  double bound = 0;
  std::vector<index::detail::KeptMatch> matches;
  std::size_t next = 0;     // the first match not handed out
  std::size_t run_end = 0;  // the end of the run of one size being handed out
  // Rare terms only: the segment's matches by the best score their
  // frequency allows, ranked exactly once that bound can reach the page.
  struct Unranked {
    std::int64_t document = 0;
    std::vector<double> frequencies;  // one per phrase
    double bound = 0;
  };
  bool rare = false;
  std::vector<Unranked> unranked;  // ascending bound
  std::size_t next_unranked = 0;
  // A ranked match whose form and entry id are not read yet: a listed
  // source may rank thousands, of which a page takes a few.
  struct Scored {
    std::int64_t document = 0;
    double score = 0;
  };
  std::vector<Scored> ranked;  // a heap by score, best first
};

// Orders a heap of matches whose forms are not read yet: best score first.
struct WorseScore {
  bool operator()(const Source::Scored& a, const Source::Scored& b) const {
    return b.score < a.score;
  }
};

class Merge {
 public:
  Merge(index::Reader& reader, const RankedRequest& request) : reader_(reader), request_(request) {}

  Outcome run() {
    VORLANE_ASSIGN_OR_RETURN(bool any, read_statistics());
    if (!any) return std::optional<std::vector<RankedRow>>(std::vector<RankedRow>());
    if (!covered_) return std::optional<std::vector<RankedRow>>();
    if (request_.after && request_.after->match_class > request_.match_class)
      return std::optional<std::vector<RankedRow>>(std::vector<RankedRow>());
    VORLANE_ASSIGN_OR_RETURN(bool usable, gather_sources());
    if (!usable) return std::optional<std::vector<RankedRow>>();
    return merge();
  }

 private:
  struct Entry {
    RankedRow key;
    std::size_t source;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return key_less(b.key, a.key); }
  };

  // The table's totals, whether the rankings cover every row, and the
  // rows holding the term. False when no row matches at all.
  Result<bool> read_statistics() {
    {
      VORLANE_ASSIGN_OR_RETURN(
          auto totals, reader_.statement("SELECT vorlane_table_rows(fulltext),"
                                         "vorlane_table_tokens(fulltext) FROM fulltext WHERE "
                                         "fulltext MATCH ?1 LIMIT 1"));
      VORLANE_TRY(totals->bind_borrowed(1, request_.match));
      VORLANE_ASSIGN_OR_RETURN(bool row, totals->step());
      if (!row) return false;
      statistics_.rows = totals->int64(0);
      statistics_.tokens = totals->int64(1);
    }
    VORLANE_ASSIGN_OR_RETURN(
        auto kept, reader_.statement("SELECT coalesce(sum(rows),0),coalesce(sum(tokens),0) FROM "
                                     "ranking_segments"));
    VORLANE_TRY(kept->step());
    covered_ = kept->int64(0) == statistics_.rows && kept->int64(1) == statistics_.tokens;
    for (const auto& token : request_.tokens) {
      VORLANE_ASSIGN_OR_RETURN(
          auto documents,
          reader_.statement("SELECT coalesce(sum(t.documents),0) FROM ranking_segments AS r "
                            "CROSS JOIN ranking_terms AS t ON t.segment_id=r.id AND t.term=?1"));
      VORLANE_TRY(documents->bind_borrowed(1, token));
      VORLANE_TRY(documents->step());
      TermStatistics term = statistics_;
      term.documents = documents->int64(0);
      terms_.push_back(term);
    }
    statistics_ = terms_.front();
    return true;
  }

  // The sources of every ready segment in scope; false when a segment has
  // no rankings.
  struct Segment {
    std::optional<std::int64_t> id;
    std::string dictionary_id;
    std::int64_t first = 0, last = 0, documents = 0, min_length = 0, max_length = 0;
  };

  Result<bool> gather_sources() {
    std::vector<Segment> segments;
    {
      VORLANE_ASSIGN_OR_RETURN(
          auto rows,
          reader_.statement(
              "SELECT r.id,s.dictionary_id,r.first_doc,r.last_doc,coalesce(t.documents,0),"
              "r.min_length,r.max_length FROM "
              "selected_pairs AS p JOIN segments AS s ON s.generation_id=?1 AND "
              "s.dictionary_id=p.dictionary_id AND s.dictionary_version=p.dictionary_version AND "
              "s.fts_ready=1 LEFT JOIN ranking_segments AS r ON r.generation_id=s.generation_id "
              "AND r.dictionary_id=s.dictionary_id AND r.dictionary_version=s.dictionary_version "
              "LEFT JOIN ranking_terms AS t ON t.term=?2 AND t.segment_id=r.id"));
      VORLANE_TRY(rows->bind_borrowed(1, request_.generation));
      VORLANE_TRY(rows->bind_borrowed(2, request_.tokens.front()));
      while (true) {
        VORLANE_ASSIGN_OR_RETURN(bool row, rows->step());
        if (!row) break;
        Segment segment;
        if (!rows->is_null(0)) segment.id = rows->int64(0);
        segment.dictionary_id = rows->string(1);
        segment.first = rows->int64(2);
        segment.last = rows->int64(3);
        segment.documents = rows->int64(4);
        segment.min_length = rows->int64(5);
        segment.max_length = rows->int64(6);
        segments.push_back(std::move(segment));
      }
    }
    for (const auto& segment : segments) {
      if (!segment.id) return false;
      if (segment.documents == 0) continue;
      if (request_.tokens.size() == 1 && segment.documents >= index::detail::kRankedTermDocuments) {
        VORLANE_TRY(add_groups(segment));
      } else {
        bool listed = false;
        if (request_.tokens.size() > 1 && request_.posting_lists) {
          VORLANE_ASSIGN_OR_RETURN(listed, add_listed(segment));
        }
        if (listed) {
          ++listed_segments_;
        } else {
          VORLANE_TRY(add_rare(segment));
        }
      }
    }
    return true;
  }

  // The smallest row size from which a group's rows come after the cursor.
  std::int64_t start_length(double frequency, std::int64_t min_length) const {
    if (!after_applies()) return min_length;
    const double target = request_.after->score;
    if (bm25_score(statistics_, frequency, kNoLength) < target) return kNoLength;
    std::int64_t low = min_length, high = kNoLength;
    while (low < high) {
      const std::int64_t middle = low + (high - low) / 2;
      if (bm25_score(statistics_, frequency, middle) < target) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  bool after_applies() const {
    return request_.after && request_.after->match_class == request_.match_class;
  }

  Result<void> add_groups(const Segment& segment) {
    VORLANE_ASSIGN_OR_RETURN(
        auto groups,
        reader_.statement("SELECT frequency,documents,kept,min_length FROM ranking_groups WHERE "
                          "segment_id=?1 AND term=?2"));
    VORLANE_TRY(groups->bind(1, *segment.id));
    VORLANE_TRY(groups->bind_borrowed(2, request_.tokens.front()));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, groups->step());
      if (!row) break;
      Source source;
      source.group = true;
      source.segment = *segment.id;
      source.first_doc = segment.first;
      source.dictionary_id = segment.dictionary_id;
      source.frequency = groups->real(0);
      source.kept = groups->int64(2);
      source.truncated = groups->int64(2) < groups->int64(1);
      source.start_length = start_length(source.frequency, groups->int64(3));
      if (source.start_length >= kNoLength) continue;
      source.bound = bm25_score(statistics_, source.frequency, source.start_length);
      sources_.push_back(std::move(source));
    }
    return {};
  }

  // Reads the frequency of each match of the segment, nothing more: sizes,
  // forms and entry ids are read only for matches that can reach the page.
  Result<void> add_rare(const Segment& segment) {
    const std::size_t phrases = request_.tokens.size();
    std::string sql = "SELECT fulltext.rowid";
    for (std::size_t i = 0; i < phrases; ++i) {
      sql += ",vorlane_match_frequency(fulltext," + std::to_string(i) + ")";
    }
    sql +=
        ",vorlane_match_extent(fulltext) FROM fulltext WHERE fulltext MATCH ?1 AND fulltext.rowid "
        "BETWEEN ?2 AND ?3";
    VORLANE_ASSIGN_OR_RETURN(auto rows, reader_.statement(sql));
    VORLANE_TRY(rows->bind_borrowed(1, request_.match));
    VORLANE_TRY(rows->bind(2, segment.first));
    VORLANE_TRY(rows->bind(3, segment.last));
    Source source;
    source.rare = true;
    source.segment = *segment.id;
    source.dictionary_id = segment.dictionary_id;
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, rows->step());
      if (!row) break;
      Source::Unranked match;
      match.document = rows->int64(0);
      for (std::size_t i = 0; i < phrases; ++i) {
        match.frequencies.push_back(rows->real(static_cast<int>(i) + 1));
      }
      // Even at the segment's longest size this match comes before the
      // cursor: it cannot be on the page.
      if (after_applies() &&
          bm25_score(terms_, match.frequencies, segment.max_length) < request_.after->score)
        continue;
      // The matches' own offsets tell a floor of the row's size far tighter
      // than the segment's shortest row, so few rows need their size read.
      const std::int64_t floor =
          std::max(rows->int64(static_cast<int>(phrases) + 1), segment.min_length);
      match.bound = bm25_score(terms_, match.frequencies, floor);
      source.unranked.push_back(std::move(match));
    }
    if (source.unranked.empty()) return {};
    std::sort(source.unranked.begin(), source.unranked.end(),
              [](const auto& a, const auto& b) { return a.bound < b.bound; });
    source.bound = source.unranked.front().bound;
    sources_.push_back(std::move(source));
    return {};
  }

  // The documents holding `token` in the segment, by its rankings; 0 when
  // it holds none.
  Result<std::int64_t> segment_documents(std::int64_t segment, const std::string& token) {
    VORLANE_ASSIGN_OR_RETURN(
        auto row,
        reader_.statement("SELECT documents FROM ranking_terms WHERE term=?1 AND segment_id=?2"));
    VORLANE_TRY(row->bind_borrowed(1, token));
    VORLANE_TRY(row->bind(2, segment));
    VORLANE_ASSIGN_OR_RETURN(bool found, row->step());
    return found ? row->int64(0) : 0;
  }

  // The documents of the segment holding every token, each with its
  // frequency of each token and its size, from the tokens' stored lists,
  // the shortest list first; none when a token has no list there (a term
  // held rarely, a segment stored before the lists were).
  struct Intersection {
    std::vector<std::int64_t> documents;
    std::vector<std::uint32_t> lengths;
    std::vector<double> frequencies;  // per document, one per token in query order
  };

  Result<std::optional<Intersection>> intersect_lists(std::int64_t segment) {
    const std::size_t phrases = request_.tokens.size();
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // (documents, token)
    for (std::size_t i = 0; i < phrases; ++i) {
      VORLANE_ASSIGN_OR_RETURN(auto documents, segment_documents(segment, request_.tokens[i]));
      if (documents == 0) return std::optional<Intersection>(Intersection{});
      if (documents < index::detail::kRankedTermDocuments) return std::optional<Intersection>();
      order.emplace_back(documents, i);
    }
    std::sort(order.begin(), order.end());
    Intersection kept;
    for (std::size_t step = 0; step < order.size(); ++step) {
      VORLANE_ASSIGN_OR_RETURN(bool complete, narrow(segment, order[step], step == 0, kept));
      if (!complete) return std::optional<Intersection>();
      if (kept.documents.empty()) break;
    }
    return std::optional<Intersection>(std::move(kept));
  }

  // Keeps of `kept` the documents in the token's list (or, first, takes the
  // whole list), reading only the chunks that can hold a kept document.
  // False when the stored chunks do not add up to the token's documents.
  Result<bool> narrow(std::int64_t segment, std::pair<std::int64_t, std::size_t> token, bool first,
                      Intersection& kept) {
    const std::size_t phrases = request_.tokens.size();
    VORLANE_ASSIGN_OR_RETURN(
        auto chunks, reader_.statement("SELECT first_doc,last_doc,postings,data FROM ranking_lists "
                                       "WHERE segment_id=?1 AND term=?2 ORDER BY first_doc"));
    VORLANE_TRY(chunks->bind(1, segment));
    VORLANE_TRY(chunks->bind_borrowed(2, request_.tokens[token.second]));
    Intersection next;
    // Room for the documents that can be kept, taken from the stored count
    // but bounded, as a damaged index may store any count.
    constexpr std::int64_t kMostReserved = std::int64_t{1} << 17;
    const auto most = static_cast<std::size_t>(std::clamp<std::int64_t>(
        first
            ? token.first
            : std::min<std::int64_t>(token.first, static_cast<std::int64_t>(kept.documents.size())),
        0, kMostReserved));
    next.documents.reserve(most);
    next.lengths.reserve(most);
    next.frequencies.reserve(most * phrases);
    std::vector<index::detail::ListPosting> decoded;
    std::size_t at = 0;  // the first document of `kept` not yet passed
    std::int64_t stored = 0;
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, chunks->step());
      if (!row) break;
      stored += chunks->int64(2);
      if (stored > token.first) return false;
      const std::int64_t last = chunks->int64(1);
      if (!first) {
        while (at < kept.documents.size() && kept.documents[at] < chunks->int64(0)) ++at;
        if (at == kept.documents.size() || kept.documents[at] > last) continue;
      }
      decoded.clear();
      VORLANE_TRY(index::detail::decode_posting_chunk(chunks->int64(0), chunks->int64(2),
                                                      chunks->blob(3), decoded));
      for (const auto& posting : decoded) {
        if (first) {
          next.documents.push_back(posting.document);
          next.lengths.push_back(posting.length);
          next.frequencies.resize(next.frequencies.size() + phrases, 0.0);
          next.frequencies[next.frequencies.size() - phrases + token.second] = posting.frequency;
          continue;
        }
        while (at < kept.documents.size() && kept.documents[at] < posting.document) ++at;
        if (at == kept.documents.size()) break;
        if (kept.documents[at] != posting.document) continue;
        next.documents.push_back(posting.document);
        next.lengths.push_back(kept.lengths[at]);
        const auto from = kept.frequencies.begin() + static_cast<std::ptrdiff_t>(at * phrases);
        next.frequencies.insert(next.frequencies.end(), from,
                                from + static_cast<std::ptrdiff_t>(phrases));
        next.frequencies[next.frequencies.size() - phrases + token.second] = posting.frequency;
      }
    }
    if (stored != token.first) return false;
    kept = std::move(next);
    return true;
  }

  // Ranks every document holding all the tokens of a segment where each is
  // common, from their stored lists: each score is final at once (the size
  // is stored with the frequency), so the source only orders them. False
  // when the segment has no lists for them and the direct matches are read.
  Result<bool> add_listed(const Segment& segment) {
    VORLANE_ASSIGN_OR_RETURN(auto intersection, intersect_lists(*segment.id));
    if (!intersection) return false;
    const std::size_t phrases = request_.tokens.size();
    std::vector<index::detail::Bm25Term> terms;
    for (const auto& term : terms_) terms.push_back(index::detail::bm25_term(term));
    Source source;
    source.rare = true;
    source.segment = *segment.id;
    source.dictionary_id = segment.dictionary_id;
    for (std::size_t i = 0; i < intersection->documents.size(); ++i) {
      const std::span<const double> frequencies(intersection->frequencies.data() + i * phrases,
                                                phrases);
      const double score = bm25_score(terms, frequencies, intersection->lengths[i]);
      if (after_applies() && score < request_.after->score) continue;
      source.ranked.push_back({intersection->documents[i], score});
    }
    if (source.ranked.empty()) return true;
    std::make_heap(source.ranked.begin(), source.ranked.end(), WorseScore());
    source.bound = source.ranked.front().score;
    sources_.push_back(std::move(source));
    return true;
  }

  // Ranks the rare source's matches that can come before its best ranked
  // one, by their sizes alone, and makes the rows of that best score final.
  // No match left unranked can score as well (its bound is worse), so the
  // run of that score is complete and is ordered by form and entry id, read
  // only now.
  Result<bool> settle_rare(Source& source) {
    auto& heap = source.ranked;
    while (source.next_unranked < source.unranked.size() &&
           (heap.empty() || source.unranked[source.next_unranked].bound <= heap.front().score)) {
      const auto& match = source.unranked[source.next_unranked++];
      VORLANE_ASSIGN_OR_RETURN(
          auto row, reader_.statement(
                        "SELECT length FROM ranking_lengths WHERE segment_id=?1 AND doc_id=?2"));
      VORLANE_TRY(row->bind(1, source.segment));
      VORLANE_TRY(row->bind(2, match.document));
      VORLANE_ASSIGN_OR_RETURN(bool found, row->step());
      if (!found) continue;  // a row of another segment within the id range
      heap.push_back({match.document, bm25_score(terms_, match.frequencies, row->int64(0))});
      std::push_heap(heap.begin(), heap.end(), WorseScore());
    }
    while (!heap.empty() && source.ready.empty()) {
      const double best = heap.front().score;
      std::vector<RankedRow> run;
      while (!heap.empty() && heap.front().score == best) {
        std::pop_heap(heap.begin(), heap.end(), WorseScore());
        run.push_back(
            RankedRow{heap.back().document, heap.back().score, {}, source.dictionary_id, {}});
        heap.pop_back();
      }
      VORLANE_TRY(read_keys(run));
      std::sort(run.begin(), run.end(), key_less);
      for (auto& row : run) source.ready.push_back(std::move(row));
    }
    return !source.ready.empty();
  }

  // Fills in the form and entry id of a ranked row; false when its
  // document is gone.
  Result<bool> read_key(RankedRow& row) {
    VORLANE_ASSIGN_OR_RETURN(
        auto keys, reader_.statement("SELECT sort_form,entry_id FROM documents WHERE id=?1"));
    VORLANE_TRY(keys->bind(1, row.document));
    VORLANE_ASSIGN_OR_RETURN(bool found, keys->step());
    if (!found) return false;
    row.form = keys->string(0);
    row.entry_id = keys->string(1);
    return true;
  }

  // As `read_key` for several rows; rows whose document is gone are
  // dropped.
  Result<void> read_keys(std::vector<RankedRow>& rows) {
    std::vector<RankedRow> kept;
    kept.reserve(rows.size());
    for (auto& row : rows) {
      VORLANE_ASSIGN_OR_RETURN(bool found, read_key(row));
      if (found) kept.push_back(std::move(row));
    }
    rows = std::move(kept);
    return {};
  }

  // Reads the group's kept matches and skips those that come before the
  // cursor by their size alone. `fallback_` when the group has none stored
  // (rankings of an older file that lost them).
  Result<void> open_group(Source& source) {
    source.opened = true;
    VORLANE_ASSIGN_OR_RETURN(
        auto stored, reader_.statement("SELECT data FROM ranking_kept WHERE segment_id=?1 AND "
                                       "term=?2 AND frequency=?3"));
    VORLANE_TRY(stored->bind(1, source.segment));
    VORLANE_TRY(stored->bind_borrowed(2, request_.tokens.front()));
    VORLANE_TRY(stored->bind(3, source.frequency));
    VORLANE_ASSIGN_OR_RETURN(bool found, stored->step());
    if (!found) {
      fallback_ = true;
      return {};
    }
    VORLANE_TRY(index::detail::decode_kept_matches(source.first_doc, source.kept, stored->blob(0),
                                                   source.matches));
    const auto first = std::partition_point(
        source.matches.begin(), source.matches.end(),
        [&](const index::detail::KeptMatch& m) { return m.length < source.start_length; });
    source.next = source.run_end = static_cast<std::size_t>(first - source.matches.begin());
    return {};
  }

  double group_score(const Source& source, std::size_t match) const {
    return bm25_score(statistics_, source.frequency, source.matches[match].length);
  }

  // Makes the group's next match final, its form and entry id read now;
  // `fallback_` when its document is gone.
  Result<bool> hand_out(Source& source) {
    const auto& match = source.matches[source.next++];
    RankedRow row{
        match.document, group_score(source, source.next - 1), {}, source.dictionary_id, {}};
    VORLANE_ASSIGN_OR_RETURN(bool found, read_key(row));
    if (!found) {
      fallback_ = true;
      return false;
    }
    source.ready.push_back(std::move(row));
    return true;
  }

  // The end of the run of the group's next score, and whether all of it is
  // of one size.
  std::pair<std::size_t, bool> score_run(const Source& source) const {
    const auto& matches = source.matches;
    auto size_end = [&](std::size_t from) {
      std::size_t end = from;
      while (end < matches.size() && matches[end].length == matches[from].length) ++end;
      return end;
    };
    const double score = group_score(source, source.next);
    std::size_t end = size_end(source.next);
    bool one_size = true;
    while (end < matches.size() && group_score(source, end) == score) {
      one_size = false;
      end = size_end(end);
    }
    return {end, one_size};
  }

  // Makes a run of one score over several sizes final: read whole, each
  // match's form and entry id, and sorted.
  Result<bool> settle_mixed_run(Source& source, std::size_t end) {
    std::vector<RankedRow> run;
    const double score = group_score(source, source.next);
    for (; source.next < end; ++source.next) {
      run.push_back(
          RankedRow{source.matches[source.next].document, score, {}, source.dictionary_id, {}});
    }
    source.run_end = source.next;
    for (auto& row : run) {
      VORLANE_ASSIGN_OR_RETURN(bool found, read_key(row));
      if (!found) {
        fallback_ = true;
        return false;
      }
    }
    std::sort(run.begin(), run.end(), key_less);
    for (auto& row : run) source.ready.push_back(std::move(row));
    return true;
  }

  // Makes the group's next match final. A run of equal scores is ordered by
  // form and entry id: within one size the kept order is that order, and a
  // run that spans sizes (scores equal to the last bit) is read whole and
  // sorted. A run that reaches the end of a cut group may go on past what
  // was kept: `fallback_`.
  Result<bool> settle_group(Source& source) {
    if (!source.opened) VORLANE_TRY(open_group(source));
    if (fallback_) return false;
    if (source.next < source.run_end) return hand_out(source);
    if (source.next == source.matches.size()) {
      if (source.truncated) fallback_ = true;
      return false;
    }
    const auto [end, one_size] = score_run(source);
    if (end == source.matches.size() && source.truncated) {
      fallback_ = true;
      return false;
    }
    if (!one_size) return settle_mixed_run(source, end);
    source.run_end = end;
    return hand_out(source);
  }

  // Makes the source's next row final. False when the source is done;
  // `fallback_` is set when a kept list ended before the rows it cut off.
  Result<bool> settle(Source& source) {
    if (!source.ready.empty()) return true;
    if (source.rare) return settle_rare(source);
    if (!source.group) return false;
    return settle_group(source);
  }

  Result<bool> excluded(std::int64_t document) {
    if (request_.exclude_headwords) {
      VORLANE_ASSIGN_OR_RETURN(
          auto keys, reader_.statement("SELECT EXISTS(SELECT 1 FROM headwords WHERE doc_id=?1 AND "
                                       "form>=?2 AND (?3 IS NULL OR form<?3))"));
      VORLANE_TRY(keys->bind(1, document));
      VORLANE_TRY(keys->bind_borrowed(2, request_.form));
      VORLANE_TRY(keys->bind_optional_borrowed(3, request_.upper));
      VORLANE_TRY(keys->step());
      if (keys->int64(0) != 0) return true;
    }
    if (!request_.exclude_morphology) return false;
    VORLANE_ASSIGN_OR_RETURN(
        auto lemma,
        reader_.statement(
            "SELECT EXISTS(SELECT 1 FROM headwords AS h JOIN temp.morphology_forms AS f ON "
            "f.form=h.form WHERE h.doc_id=?1) AND EXISTS(SELECT 1 FROM documents AS d JOIN "
            "temp.morphology_pairs AS mp ON mp.dictionary_id=d.dictionary_id AND "
            "mp.dictionary_version=d.dictionary_version WHERE d.id=?1)"));
    VORLANE_TRY(lemma->bind(1, document));
    VORLANE_TRY(lemma->step());
    return lemma->int64(0) != 0;
  }

  bool before_cursor(const RankedRow& row) const {
    if (!after_applies()) return false;
    const auto& after = *request_.after;
    return std::tie(row.score, row.form, row.dictionary_id, row.entry_id) <=
           std::tie(after.score, after.form, after.dictionary_id, after.entry_id);
  }

  Result<std::optional<RankedRow>> head_entry(std::size_t index) {
    Source& source = sources_[index];
    VORLANE_ASSIGN_OR_RETURN(bool has, settle(source));
    if (!has) return std::optional<RankedRow>();
    return std::optional<RankedRow>(source.ready.front());
  }

  Outcome merge() {
    std::priority_queue<Entry, std::vector<Entry>, Later> heap;
    std::vector<bool> queued_bound(sources_.size(), false);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (sources_[i].group || sources_[i].rare) {
        heap.push(Entry{RankedRow{0, sources_[i].bound, {}, {}, {}}, i});
        queued_bound[i] = true;
        continue;
      }
      if (!sources_[i].ready.empty()) heap.push(Entry{sources_[i].ready.front(), i});
    }
    std::vector<RankedRow> rows;
    while (rows.size() < request_.wanted && !heap.empty()) {
      const std::size_t index = heap.top().source;
      heap.pop();
      if (queued_bound[index]) {
        queued_bound[index] = false;
        VORLANE_ASSIGN_OR_RETURN(auto head, head_entry(index));
        if (fallback_) return std::optional<std::vector<RankedRow>>();
        if (head) heap.push(Entry{std::move(*head), index});
        continue;
      }
      RankedRow row = std::move(sources_[index].ready.front());
      sources_[index].ready.pop_front();
      VORLANE_ASSIGN_OR_RETURN(auto next, head_entry(index));
      if (fallback_) return std::optional<std::vector<RankedRow>>();
      if (next) heap.push(Entry{std::move(*next), index});
      if (before_cursor(row)) continue;
      VORLANE_ASSIGN_OR_RETURN(bool skip, excluded(row.document));
      if (!skip) rows.push_back(std::move(row));
    }
    return std::optional<std::vector<RankedRow>>(std::move(rows));
  }

  index::Reader& reader_;
  const RankedRequest& request_;
  TermStatistics statistics_;          // of the first token
  std::vector<TermStatistics> terms_;  // one per token, in query order
  bool covered_ = false;
  bool fallback_ = false;
  std::deque<Source> sources_;  // grows without moving its sources (a deque's move may throw)

 public:
  std::size_t listed_segments_ = 0;
};

}  // namespace

Outcome ranked_full_text(index::Reader& reader, const RankedRequest& request,
                         std::size_t& listed_segments) {
  Merge merge(reader, request);
  auto outcome = merge.run();
  listed_segments = merge.listed_segments_;
  return outcome;
}

}  // namespace vorlane_search::query::detail
