/*
 * Collects keys and values in the order added and writes a sorted dictionary at the end. Values go
 * to a scratch spool while their keys, offsets and lengths stay in memory; finish() sorts the
 * keys, copies the values in that order into compressed blocks, and then emits header, keys and
 * records. A single `spent` flag guards the sequence: after a failed value or a call to finish(),
 * adding and finishing are refused.
 */
#include "quillet/writer/mdict_writer.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "header_section.hpp"
#include "key_section.hpp"
#include "quillet/core/normalize.hpp"
#include "record_blocks.hpp"
#include "spool.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::writer {
namespace {

using vorlane_model::error::Result;

// A key as added: where its value lies in the spool and the form it sorts by.
struct PendingKey {
  std::string key;
  std::string sort_form;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A NUL would end the key early in its stored form, and the length must fit the two-byte field of
// the key index. Validity is tested before utf16le() is called, since that conversion needs
// well-formed input. In an MDD, a character outside the basic plane counts as two units.
Result<void> check_key(types::FileKind kind, std::string_view key) {
  const bool usable =
      !key.empty() && key.find('\0') == std::string_view::npos &&
      vorlane_model::text::is_valid_utf8(key) &&
      (kind == types::FileKind::Mdd ? utf16le(key).size() / 2 : key.size()) <= 0xFFFF;
  if (usable) return {};
  return vorlane_model::error::fail("mdict_key_invalid", "Ключ не подходит для словаря MDict");
}

std::unexpected<vorlane_model::error::AppError> spent_error() {
  return vorlane_model::error::fail("mdict_write_failed", "Словарь MDict уже записан или испорчен");
}

// Positions in the order of the reader's comparison; ties keep the order added
// (the position is the last criterion: libstdc++'s stable sort trips a
// deprecation in clang's C++23 builds).
std::vector<std::size_t> file_order(const std::vector<PendingKey>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
    // Keys with the same sort form are ordered by their raw bytes, so spellings that normalize
    // alike still get a fixed order.
    if (keys[a].sort_form != keys[b].sort_form) return keys[a].sort_form < keys[b].sort_form;
    if (keys[a].key != keys[b].key) return keys[a].key < keys[b].key;
    return a < b;
  });
  return order;
}

}  // namespace

// Options, spool and key list behind the public class. The last key's value is the one being
// written, so append() and close() need a successful begin() first.
struct MdictWriter::State {
  WriterOptions options;
  Spool values;
  core::normalize::KeyNormalizer normalizer;
  std::vector<PendingKey> keys;
  bool spent = false;

  Result<void> begin(std::string_view key);
  Result<void> append(std::string_view bytes);
  // MDX articles end with a NUL, which the reader drops again.
  Result<void> close() {
    // The view's length is given explicitly, because a plain "\0" literal would convert to an
    // empty view. The NUL counts towards the value: "abc" is recorded with length 4.
    return options.kind == types::FileKind::Mdx ? append(std::string_view("\0", 1))
                                                : Result<void>{};
  }
  Result<void> add(std::string_view key, std::string_view value);
  Result<void> add(std::string_view key, const PieceSource& next);
  // A failure part-way leaves a half-added value, so the writer is spent.
  Result<void> spend_on_failure(Result<void> added) {
    // An invalid key is rejected in begin() before anything is recorded, so the writer can go on;
    // other errors may leave a key with an incomplete value.
    if (!added && added.error().code != "mdict_key_invalid") spent = true;
    return added;
  }
  Result<std::uint64_t> write_file(const PieceSink& out);
};

Result<void> MdictWriter::State::append(std::string_view bytes) {
  keys.back().length += bytes.size();
  return values.append(bytes);
}

Result<void> MdictWriter::State::add(std::string_view key, std::string_view value) {
  VORLANE_TRY(begin(key));
  VORLANE_TRY(append(value));
  return close();
}

Result<void> MdictWriter::State::add(std::string_view key, const PieceSource& next) {
  VORLANE_TRY(begin(key));
  std::array<char, 0x10000> piece;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t got, next(piece));
    // A piece of size zero marks the end of the value, so a source must not return 0 while it
    // still has data.
    if (got == 0) break;
    VORLANE_TRY(append(std::string_view(piece.data(), got)));
  }
  return close();
}

Result<void> MdictWriter::State::begin(std::string_view key) {
  if (spent) return spent_error();
  VORLANE_TRY(check_key(options.kind, key));
  // The spool's current size is where this value will start; its length begins at 0 and grows with
  // each append.
  PendingKey pending{std::string(key), {}, values.size(), 0};
  normalizer.normalize_into(key, pending.sort_form);
  keys.push_back(std::move(pending));
  return {};
}

Result<std::uint64_t> MdictWriter::State::write_file(const PieceSink& out) {
  // Finishes the pending writes before the values are read back.
  VORLANE_TRY(values.flush());
  const std::vector<std::size_t> order = file_order(keys);
  VORLANE_ASSIGN_OR_RETURN(auto stored, Spool::create(options.scratch_folder, ".mdict-blocks-"));
  RecordBlocks records(std::move(stored), options.record_block_bytes, options.zlib_level);
  std::vector<KeyRow> rows;
  rows.reserve(order.size());
  std::uint64_t start = 0;
  const auto feed = [&records](std::string_view piece) { return records.feed(piece); };
  for (std::size_t at : order) {
    PendingKey& pending = keys[at];
    VORLANE_TRY(values.copy_range(pending.offset, pending.length, feed));
    // `start` is the offset in the sorted decoded records, not in the spool: sorted lengths of 5,
    // 3 and 7 give starts of 0, 5 and 8. The key is moved out, so the sort has to be complete by
    // now.
    rows.push_back({std::move(pending.key), start});
    start += pending.length;
  }
  // Has to run before section_head() and stored() are used, or the last partial block would be
  // absent from both.
  VORLANE_TRY(records.close());
  keys = {};
  VORLANE_ASSIGN_OR_RETURN(std::string key_bytes, key_section(options, rows));
  const std::string head = header_section(options);
  const std::string record_head = records.section_head(rows.size());
  // Output starts here, with all sizes known, so an earlier failure leaves the sink without a
  // single byte.
  VORLANE_TRY(out(head));
  VORLANE_TRY(out(key_bytes));
  VORLANE_TRY(out(record_head));
  VORLANE_TRY(records.stored().copy_range(0, records.stored().size(), out));
  return head.size() + key_bytes.size() + record_head.size() + records.stored().size();
}

MdictWriter::MdictWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
MdictWriter::MdictWriter(MdictWriter&&) noexcept = default;
MdictWriter& MdictWriter::operator=(MdictWriter&&) noexcept = default;
// The destructor and the moves are defined here because unique_ptr needs the complete State to
// destroy it.
MdictWriter::~MdictWriter() = default;

Result<MdictWriter> MdictWriter::create(WriterOptions options) {
  // A block size of 0 would leave RecordBlocks::feed() with no room to take bytes, and its loop
  // would not end.
  options.record_block_bytes = std::max<std::size_t>(options.record_block_bytes, 1);
  options.key_block_bytes = std::max<std::size_t>(options.key_block_bytes, 1);
  VORLANE_ASSIGN_OR_RETURN(auto values, Spool::create(options.scratch_folder, ".mdict-values-"));
  // Read before `options` is moved into the State below.
  const bool mdd = options.kind == types::FileKind::Mdd;
  core::normalize::KeyNormalizer normalizer{false, false, mdd};
  return MdictWriter(
      std::make_unique<State>(State{std::move(options), std::move(values), normalizer, {}, false}));
}

// A value in memory goes into the spool as it is, not through a piece buffer.
Result<void> MdictWriter::add(std::string_view key, std::string_view value) {
  return state_->spend_on_failure(state_->add(key, value));
}

Result<void> MdictWriter::add_streamed(std::string_view key, const PieceSource& next) {
  return state_->spend_on_failure(state_->add(key, next));
}

Result<std::uint64_t> MdictWriter::finish(const PieceSink& out) {
  if (state_->spent) return spent_error();
  // Set before writing, because write_file() moves the keys out and cannot be run again even if it
  // fails.
  state_->spent = true;
  return state_->write_file(out);
}

std::uint64_t MdictWriter::entries() const {
  // Includes a key whose value failed part-way, and drops to 0 once write_file() has emptied the
  // list.
  return state_->keys.size();
}

}  // namespace quillet::writer
