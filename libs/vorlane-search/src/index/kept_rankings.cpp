/*
 * Packs the ranked matches of one frequency group into a single blob and unpacks them again, and
 * moves an older row-per-match table into that form. Encoding and decoding must be given the same
 * first document, because the blob holds distances from it and not the ids themselves. The move
 * reads the old rows in key order, gathers one group at a time and passes each to
 * `write_kept_group`, so moved groups get the layout that `decode_kept_matches` reads.
 */
#include "index/kept_rankings.hpp"

#include <string>
#include <unordered_map>

#include "index/ranking_build.hpp"
#include "index/schema.hpp"
#include "index/varint.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::Connection;

namespace {

// Gives a bare `unexpected`, which converts to whichever `Result` the calling function answers
// with.
auto damaged() {
  return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
}

// The first document of every segment with rankings.
Result<std::unordered_map<std::int64_t, std::int64_t>> first_documents(Connection& connection) {
  VORLANE_ASSIGN_OR_RETURN(auto rows,
                           connection.prepare("SELECT id,first_doc FROM ranking_segments"));
  std::unordered_map<std::int64_t, std::int64_t> out;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, rows.step());
    if (!row) return out;
    out.emplace(rows.int64(0), rows.int64(1));
  }
}

// One group of the old rows, gathered until the key changes.
struct OldGroup {
  std::int64_t segment = 0;
  std::string term;
  double frequency = 0;
  std::vector<KeptMatch> matches;
};

Result<void> write_old_group(Connection& connection, const OldGroup& group,
                             const std::unordered_map<std::int64_t, std::int64_t>& first_docs) {
  // The group is still empty when the first key arrives, and stays so if the old table has no
  // rows; neither case may store a row.
  if (group.matches.empty()) return {};
  const auto first = first_docs.find(group.segment);
  // Without its segment's first document a group has no base for its distances, so it counts as
  // damage.
  if (first == first_docs.end()) return damaged();
  return write_kept_group(connection, group.segment, group.term, group.frequency, first->second,
                          group.matches);
}

}  // namespace

std::vector<std::byte> encode_kept_matches(std::int64_t first_doc,
                                           std::span<const KeptMatch> matches) {
  std::vector<std::byte> data;
  data.reserve(matches.size() * 4);
  std::uint32_t previous = 0;
  // With first document 100, the matches (105, size 3), (102, size 3) and (140, size 10) become
  // the pairs 3 5, 0 2 and 7 40. Rank order is not id order, so a gap from the match before could
  // be negative; the distance from a fixed base is not.
  for (const KeptMatch& m : matches) {
    put_varint(data, m.length - previous);
    put_varint(data, static_cast<std::uint64_t>(m.document - first_doc));
    previous = m.length;
  }
  return data;
}

Result<void> decode_kept_matches(std::int64_t first_doc, std::int64_t count,
                                 std::span<const std::byte> data, std::vector<KeptMatch>& out) {
  // Checked before the reserve below, so that a damaged count cannot ask for a huge allocation.
  if (count <= 0 || static_cast<std::uint64_t>(count) > kRankedGroupDepth ||
      data.size() > static_cast<std::size_t>(count) * kKeptMatchMaxBytes)
    return damaged();
  std::size_t at = 0;
  std::uint64_t length = 0;
  out.reserve(out.size() + static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint64_t growth = 0, distance = 0;
    // The bound on the growth keeps the running size within 32 bits, so narrowing it below loses
    // nothing; the bound on the distance keeps its signed cast from turning negative.
    if (!get_varint(data, at, growth) || !get_varint(data, at, distance) ||
        growth > UINT32_MAX - length || distance > (std::uint64_t{1} << 62))
      return damaged();
    length += growth;
    std::int64_t document = 0;
    // A damaged group may point past what an id can hold.
    if (__builtin_add_overflow(first_doc, static_cast<std::int64_t>(distance), &document))
      return damaged();
    out.push_back({document, static_cast<std::uint32_t>(length)});
  }
  // Bytes left after the declared matches mean that count and data disagree.
  if (at != data.size()) return damaged();
  return {};
}

Result<void> write_kept_group(Connection& writer, std::int64_t segment, const std::string& term,
                              double frequency, std::int64_t first_doc,
                              std::span<const KeptMatch> matches) {
  const std::vector<std::byte> data = encode_kept_matches(first_doc, matches);
  VORLANE_ASSIGN_OR_RETURN(auto insert,
                           writer.prepare_cached("INSERT INTO ranking_kept(segment_id,term,"
                                                 "frequency,data) VALUES(?1,?2,?3,?4)"));
  VORLANE_TRY(insert.bind(1, segment));
  VORLANE_TRY(insert.bind_borrowed(2, term));
  VORLANE_TRY(insert.bind(3, frequency));
  VORLANE_TRY(insert.bind_blob_borrowed(4, data.data(), data.size()));
  return insert.run();
}

Result<void> move_kept_matches(Connection& connection) {
  VORLANE_TRY(connection.execute_batch(kKeptRankingSchema));
  VORLANE_ASSIGN_OR_RETURN(const auto first_docs, first_documents(connection));
  {
    // In key order, which is rank order within each group.
    VORLANE_ASSIGN_OR_RETURN(
        auto rows, connection.prepare("SELECT segment_id,term,frequency,length,doc_id FROM "
                                      "ranking_postings ORDER BY segment_id,term,frequency,"
                                      "length,form,entry_id"));
    OldGroup group;
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, rows.step());
      if (!row) break;
      const std::int64_t segment = rows.int64(0);
      const double frequency = rows.real(2);
      // The query's order puts a group's rows next to each other, so a change in any part of the
      // key closes the group gathered so far.
      if (segment != group.segment || frequency != group.frequency || rows.text(1) != group.term) {
        VORLANE_TRY(write_old_group(connection, group, first_docs));
        group.segment = segment;
        group.term = rows.string(1);
        group.frequency = frequency;
        group.matches.clear();
      }
      const std::int64_t length = rows.int64(3);
      if (length < 0 || length > UINT32_MAX) return damaged();
      group.matches.push_back({rows.int64(4), static_cast<std::uint32_t>(length)});
    }
    // No further key follows the last group to trigger its write.
    VORLANE_TRY(write_old_group(connection, group, first_docs));
  }
  // The scope above has ended the reading statement by now; SQLite refuses to drop a table that a
  // statement is still reading.
  return connection.execute_batch("DROP TABLE ranking_postings;");
}

}  // namespace vorlane_search::index::detail
