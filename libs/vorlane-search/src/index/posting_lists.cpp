/*
 * Stores a term's documents as rows of delta-encoded chunks and decodes such a chunk back into
 * postings. Each chunk starts its gaps afresh from its own first document, kept in a column beside
 * the data, so it can be decoded without the chunks before it. Writing sorts the whole list first,
 * then cuts it; decoding checks counts, sizes and sums as it goes and refuses what does not fit.
 */
#include "index/posting_lists.hpp"

#include <algorithm>
#include <cmath>

#include "index/varint.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

using vorlane_model::error::Result;

namespace {

auto damaged() {
  return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
}

Result<void> write_chunk(vorlane_storage::sqlite::Connection& writer, std::int64_t segment,
                         const std::string& term, std::span<const ListPosting> chunk) {
  std::vector<std::byte> data;
  data.reserve(chunk.size() * 4);
  // Starting from the chunk's own first document makes the first gap 0: documents 7, 9 and 15 give
  // the gaps 0, 2 and 6. The chunk must not be empty.
  std::int64_t previous = chunk.front().document;
  for (const ListPosting& p : chunk) {
    put_varint(data, static_cast<std::uint64_t>(p.document - previous));
    put_varint(data, static_cast<std::uint64_t>(p.frequency));
    put_varint(data, p.length);
    previous = p.document;
  }
  VORLANE_ASSIGN_OR_RETURN(auto insert,
                           writer.prepare_cached("INSERT INTO ranking_lists(segment_id,term,"
                                                 "first_doc,last_doc,postings,data) "
                                                 "VALUES(?1,?2,?3,?4,?5,?6)"));
  VORLANE_TRY(insert.bind(1, segment));
  VORLANE_TRY(insert.bind_borrowed(2, term));
  VORLANE_TRY(insert.bind(3, chunk.front().document));
  VORLANE_TRY(insert.bind(4, chunk.back().document));
  VORLANE_TRY(insert.bind(5, static_cast<std::int64_t>(chunk.size())));
  VORLANE_TRY(insert.bind_blob_borrowed(6, data.data(), data.size()));
  return insert.run();
}

}  // namespace

Result<void> write_posting_list(vorlane_storage::sqlite::Connection& writer, std::int64_t segment,
                                const std::string& term, std::vector<ListPosting> postings) {
  for (const ListPosting& p : postings) {
    // Frequencies are stored as integers, so a fraction would be lost. The check runs over the
    // whole list before any chunk is written, so a term never ends up with part of its list.
    if (p.frequency < 0 || p.frequency != std::floor(p.frequency)) return {};
  }
  // Ascending ids keep the gaps from going negative and make the first and last posting the true
  // bounds of their chunk.
  std::sort(postings.begin(), postings.end(),
            [](const ListPosting& a, const ListPosting& b) { return a.document < b.document; });
  // A list of 2500 postings gives chunks of 1024, 1024 and 452; an empty list stores no row.
  for (std::size_t begin = 0; begin < postings.size(); begin += kListChunkPostings) {
    const std::size_t size = std::min(kListChunkPostings, postings.size() - begin);
    VORLANE_TRY(write_chunk(writer, segment, term,
                            std::span<const ListPosting>(postings.data() + begin, size)));
  }
  return {};
}

Result<void> decode_posting_chunk(std::int64_t first, std::int64_t count,
                                  std::span<const std::byte> data, std::vector<ListPosting>& out) {
  if (count <= 0 || static_cast<std::uint64_t>(count) > kListChunkPostings ||
      data.size() > static_cast<std::size_t>(count) * kListPostingMaxBytes)
    return damaged();
  std::size_t at = 0;
  std::int64_t document = first;
  out.reserve(out.size() + static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint64_t gap = 0, frequency = 0, length = 0;
    // The bound on the gap keeps its signed cast from turning negative, so decoded documents never
    // step backwards.
    if (!get_varint(data, at, gap) || !get_varint(data, at, frequency) ||
        !get_varint(data, at, length) || gap > (std::uint64_t{1} << 62) || length > UINT32_MAX)
      return damaged();
    // A damaged chunk may add up to more than an id can hold.
    if (__builtin_add_overflow(document, static_cast<std::int64_t>(gap), &document))
      return damaged();
    out.push_back({document, static_cast<double>(frequency), static_cast<std::uint32_t>(length)});
  }
  if (at != data.size()) return damaged();
  return {};
}

}  // namespace vorlane_search::index::detail
