/*
 * Builds an in-memory index over all keys and answers text queries from it. The build decodes each
 * key block in order, appends the normalized keys to one text buffer with bounds and raw-key
 * digests, then sorts row numbers by that text. The finished index, or a lasting failure, is
 * published through an atomic pointer, so later queries reach it without a lock. A query is
 * normalized, matched to a range of sorted rows and then narrowed to rows whose original key
 * equals it, if there are some.
 */
#include <algorithm>
#include <limits>

#include "quillet/core/mdict_file.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/limits/allocation.hpp"

namespace quillet::core {
namespace {

using error::compose;
using locator::KeyLocator;

struct RowWalk {
  std::uint64_t previous_start = 0;
  std::uint64_t rows = 0;
};

// Accepts a start equal to the previous one or to the total, and rejects one that goes back or
// beyond. The walk state carries over from block to block, so the order is checked over the whole
// file.
Result<void> check_row_start(std::uint64_t start, std::uint64_t total, RowWalk& walk) {
  if (start > total) {
    return error::fail(Error::malformed_composed(
        compose("record start ", start, " exceeds total record bytes ", total)));
  }
  if (walk.rows > 0 && start < walk.previous_start) {
    return error::fail(Error::malformed_composed(
        compose("record starts decrease from ", walk.previous_start, " to ", start)));
  }
  walk.previous_start = start;
  return {};
}

// Adds one normalized key to the shared text and records where it ends, so row r spans bounds[r]
// to bounds[r + 1]. Limit, budget and buffer space are settled before the write.
Result<void> append_row(KeyLocator& locator, const normalize::KeyNormalizer& normalizer,
                        std::string_view key, std::uint64_t limit) {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t length, normalizer.normalized_len(key));
  std::uint64_t running = 0;
  if (__builtin_add_overflow(locator.text.size(), length, &running)) {
    return error::fail(Error::malformed("key locator size overflow"));
  }
  if (running > limit) return error::fail(Error::limit("locator_bytes", running, limit));
  VORLANE_TRY(locator.reservation.grow(length));
  // The text grows geometrically inside reserve, so the build stays linear.
  if (!limits::try_reserve_text(locator.text, length, "key locator text")) {
    return error::fail(Error::allocation("key locator text", length));
  }
  normalizer.normalize_into(key, locator.text);
  // Bounds are stored as 32-bit values, so the end offset is checked before it is narrowed.
  if (locator.text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return error::fail(Error::malformed("key locator text exceeds u32"));
  }
  locator.bounds.push_back(static_cast<std::uint32_t>(locator.text.size()));
  locator.raw_digests.push_back(locator::fnv1a(key));
  return {};
}

}  // namespace

Result<std::shared_ptr<const KeyLocator>> MdictFile::build_locator() const {
  std::uint64_t n = layout_.key_entry_total;
  std::uint64_t allowed = std::min<std::uint64_t>(limits_.locator_entries, 0xFFFFFFFFu);
  if (n > allowed) return error::fail(Error::limit("locator_entries", n, allowed));
  // Four bytes each for n + 1 bounds, n digests and n order entries: 3 rows take 16 + 12 + 12 =
  // 40. With n capped at 0xFFFFFFFF above, this cannot overflow 64 bits.
  std::uint64_t index_size = 12 * n + 4;
  if (index_size > limits_.locator_bytes) {
    return error::fail(Error::limit("locator_bytes", index_size, limits_.locator_bytes));
  }
  auto built = std::make_shared<KeyLocator>();
  VORLANE_ASSIGN_OR_RETURN(built->reservation, budget_->reserve(index_size));
  VORLANE_TRY(limits::try_reserve_vec(built->bounds, n + 1, "key locator bounds"));
  VORLANE_TRY(limits::try_reserve_vec(built->raw_digests, n, "key locator raw digests"));
  built->bounds.push_back(0);
  RowWalk walk;
  for (std::size_t i = 0; i < layout_.key_blocks.size(); ++i) {
    VORLANE_ASSIGN_OR_RETURN(auto block, decode_key_block(i));
    for (const auto& row : block->rows) {
      VORLANE_TRY(check_row_start(row.record_start, layout_.record_decoded_total, walk));
      VORLANE_TRY(append_row(*built, normalizer_, row.key, limits_.locator_bytes));
      ++walk.rows;
    }
    const auto& descriptor = layout_.key_blocks[i];
    std::uint64_t expected = 0;
    if (__builtin_add_overflow(descriptor.first_ordinal, descriptor.entry_count, &expected)) {
      return error::fail(Error::malformed("keyword entry count overflow"));
    }
    // Checking the running count after each block keeps row numbers equal to key ordinals, which
    // raw_exact_within relies on when it passes a row to key_entry_at_ordinal.
    if (walk.rows != expected) {
      return error::fail(
          Error::malformed_composed(compose("locator row count mismatch after block ", i,
                                            ": expected ", expected, ", decoded ", walk.rows)));
    }
  }
  if (walk.rows != n) {
    return error::fail(Error::malformed_composed(
        compose("locator row count mismatch: expected ", n, ", decoded ", walk.rows)));
  }
  VORLANE_TRY(limits::try_reserve_vec(built->order, n, "normalized locator index"));
  for (std::uint64_t row = 0; row < n; ++row)
    built->order.push_back(static_cast<std::uint32_t>(row));
  // Ties on text fall back to the row number, so equal keys stay in row order although std::sort
  // is not stable.
  std::sort(built->order.begin(), built->order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return locator::compare_rows(built->text, built->bounds, a, b) < 0;
  });
  return std::shared_ptr<const KeyLocator>(std::move(built));
}

Result<std::shared_ptr<const KeyLocator>> MdictFile::key_locator() const {
  auto answer =
      [](const CachedValue<KeyLocator>& cell) -> Result<std::shared_ptr<const KeyLocator>> {
    if (auto* failure = std::get_if<CachedFailure>(&cell)) return error::fail(failure->replay());
    return std::get<std::shared_ptr<const KeyLocator>>(cell);
  };
  // The acquire load pairs with the release store below, so a non-null pointer means the value
  // behind it is fully built. The second look, under the mutex, keeps threads that waited from
  // building again.
  if (const auto* cell = caches_->locator_cell.load(std::memory_order_acquire))
    return answer(*cell);
  std::lock_guard lock(caches_->locator_build);
  if (const auto* cell = caches_->locator_cell.load(std::memory_order_acquire))
    return answer(*cell);
  auto built = build_locator();
  if (built) {
    caches_->locator_storage = std::make_unique<CachedValue<KeyLocator>>(*built);
  } else if (auto kept = CachedFailure::capture(built.error(), budget_)) {
    caches_->locator_storage = std::make_unique<CachedValue<KeyLocator>>(std::move(*kept));
  } else {
    // A failure that may pass is returned but not published, so the pointer stays null and the
    // next call builds again.
    return built;
  }
  caches_->locator_cell.store(caches_->locator_storage.get(), std::memory_order_release);
  return built;
}

// An empty result means no key normalizes to the same text. If case is folded and the file holds
// `apple` and `Apple`, the query `Apple` gives only the second as a raw match, while `APPLE` gives
// the normalized range with both.
Result<std::optional<lookup::KeyMatches>> MdictFile::locate_keys(std::string_view query) const {
  VORLANE_ASSIGN_OR_RETURN(auto built, key_locator());
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t length, normalizer_.normalized_len(query));
  if (length > limits_.locator_bytes) {
    return error::fail(Error::limit("normalized_query_bytes", length, limits_.locator_bytes));
  }
  VORLANE_ASSIGN_OR_RETURN(auto reservation, budget_->reserve(length));
  VORLANE_ASSIGN_OR_RETURN(std::string normalized, normalizer_.normalize(query));
  auto range = built->equal_range(normalized);
  if (!range) return std::optional<lookup::KeyMatches>();
  VORLANE_ASSIGN_OR_RETURN(auto exact,
                           raw_exact_within(*built, range->first, range->second, query));
  if (exact) return std::optional<lookup::KeyMatches>(lookup::RawExact{std::move(*exact)});
  // The range counts positions in the sorted order, not row numbers, so the locator it refers to
  // is passed along with it.
  return std::optional<lookup::KeyMatches>(lookup::Normalized{range->first, range->second, built});
}

Result<std::optional<std::vector<std::uint32_t>>> MdictFile::raw_exact_within(
    const KeyLocator& locator, std::size_t lo, std::size_t hi, std::string_view query) const {
  std::uint32_t digest = locator::fnv1a(query);
  std::vector<std::uint32_t> found;
  for (std::size_t k = lo; k < hi; ++k) {
    if (k >= locator.order.size()) {
      return error::fail(Error::malformed("locator range escaped its order index"));
    }
    std::uint32_t row = locator.order[k];
    if (row >= locator.raw_digests.size()) {
      return error::fail(Error::malformed("locator row has no raw digest"));
    }
    // The digest weeds out rows without decoding their key block. Different keys can share a
    // digest, so the original text is still compared below.
    if (locator.raw_digests[row] != digest) continue;
    VORLANE_ASSIGN_OR_RETURN(auto hit, key_entry_at_ordinal(row));
    if (!hit) return error::fail(Error::malformed("locator row has no key block entry"));
    if (hit->entry_index >= hit->block->rows.size()) {
      return error::fail(Error::malformed("locator row escaped its key block"));
    }
    if (hit->block->rows[hit->entry_index].key != query) continue;
    VORLANE_TRY(limits::try_reserve_vec(found, found.size() < 4 ? 4 : found.size() * 2,
                                        "raw-exact locator matches"));
    found.push_back(row);
  }
  if (found.empty()) return std::optional<std::vector<std::uint32_t>>();
  std::sort(found.begin(), found.end());
  return std::optional<std::vector<std::uint32_t>>(std::move(found));
}

}  // namespace quillet::core
