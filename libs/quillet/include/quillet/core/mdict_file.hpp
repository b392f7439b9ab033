#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillet/core/cached.hpp"
#include "quillet/core/keys.hpp"
#include "quillet/core/locator.hpp"
#include "quillet/core/normalize.hpp"
#include "quillet/core/records.hpp"
#include "quillet/format/common/descriptors.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/lookup/key_matches.hpp"
#include "quillet/types/file_kind.hpp"
#include "quillet/types/open_options.hpp"

namespace quillet::core {

// One open MDict file of either kind. Only the header and the section
// indexes are read at open; key and record blocks are read and decoded on
// demand, one at a time, each kept in a single-slot cache.
//
// May be shared between threads. Locks, always taken in this order: the key
// locator build mutex, the key block cache mutex, the record block cache
// mutex, the file source mutex. The locator, once built, is read without
// locks. Every buffer sized from the file is charged to the file's budget;
// the budget returns to its earlier level when the file (and every block or
// span handed out of it) is dropped.
// One cache slot: the index of the block it holds and its decoded value or
// kept failure.
template <class T>
struct CacheSlot {
  std::size_t index = 0;
  CachedValue<T> value;
};

class MdictFile {
 public:
  [[nodiscard]] static Result<MdictFile> open(const std::string& path, types::FileKind kind,
                                              const types::OpenOptions& options);
  // The same for a file already open as `fd` (`FileSource::adopt`).
  [[nodiscard]] static Result<MdictFile> adopt(vorlane_model::fs::UniqueFd fd, std::string name,
                                               types::FileKind kind,
                                               const types::OpenOptions& options);

  MdictFile(MdictFile&&) noexcept = default;
  MdictFile& operator=(MdictFile&&) noexcept = default;

  [[nodiscard]] const format::common::descriptors::ValidatedLayout& layout() const {
    return layout_;
  }
  [[nodiscard]] const types::Header& header() const { return layout_.header; }
  [[nodiscard]] types::FileKind kind() const { return kind_; }
  [[nodiscard]] std::uint64_t key_count() const { return layout_.key_entry_total; }
  [[nodiscard]] const std::shared_ptr<limits::MemoryBudget>& budget() const { return budget_; }
  [[nodiscard]] const normalize::KeyNormalizer& normalizer() const { return normalizer_; }
  [[nodiscard]] const types::Limits& limits() const { return limits_; }

  // Key side.
  [[nodiscard]] Result<std::shared_ptr<const keys::DecodedKeyBlock>> decode_key_block(
      std::size_t index) const;
  [[nodiscard]] Result<std::shared_ptr<const keys::DecodedKeyBlock>> decode_key_block_uncached(
      std::size_t index) const;
  [[nodiscard]] Result<bool> key_summary_matches(std::string_view decoded,
                                                 std::string_view summary) const;
  [[nodiscard]] Result<std::optional<keys::KeyHit>> key_entry_at_ordinal(
      std::uint64_t ordinal) const;
  [[nodiscard]] Result<std::shared_ptr<const locator::KeyLocator>> key_locator() const;
  [[nodiscard]] Result<std::optional<lookup::KeyMatches>> locate_keys(std::string_view query) const;
  [[nodiscard]] Result<std::optional<std::vector<std::uint32_t>>> raw_exact_within(
      const locator::KeyLocator& locator, std::size_t lo, std::size_t hi,
      std::string_view query) const;

  // Record side.
  [[nodiscard]] Result<std::shared_ptr<const records::DecodedRecordBlock>> decode_record_block(
      std::size_t index) const;
  [[nodiscard]] Result<limits::Bytes> read_record_span(std::uint64_t start,
                                                       std::uint64_t end) const;
  [[nodiscard]] Result<std::uint64_t> validate_record_span(std::uint64_t start,
                                                           std::uint64_t end) const;
  [[nodiscard]] Result<records::RecordDescriptor> record_descriptor_from_hit(
      const keys::KeyHit& hit) const;
  [[nodiscard]] Result<void> visit_record_span(std::uint64_t start, std::uint64_t end,
                                               records::ByteSink& sink,
                                               std::uint64_t& counter) const;

 private:
  static Result<MdictFile> from_source(std::shared_ptr<format::common::source::FileSource> source,
                                       types::FileKind kind, const types::OpenOptions& options);

  // The mutable parts, kept behind one pointer so the file can move.
  struct Caches {
    std::mutex locator_build;
    std::atomic<const CachedValue<locator::KeyLocator>*> locator_cell{nullptr};
    std::unique_ptr<CachedValue<locator::KeyLocator>> locator_storage;  // guarded by locator_build
    std::mutex key_block_mutex;
    std::optional<CacheSlot<keys::DecodedKeyBlock>> key_block;  // guarded by key_block_mutex
    std::mutex record_block_mutex;
    std::optional<CacheSlot<records::DecodedRecordBlock>>
        record_block;  // guarded by record_block_mutex
  };

  MdictFile() = default;

  [[nodiscard]] Result<std::shared_ptr<const keys::DecodedKeyBlock>> decode_key_block_locked(
      std::size_t index) const;
  [[nodiscard]] Result<std::uint64_t> previous_block_last_start(std::size_t index) const;
  [[nodiscard]] Result<std::shared_ptr<const locator::KeyLocator>> build_locator() const;
  [[nodiscard]] Result<std::shared_ptr<const records::DecodedRecordBlock>>
  decode_record_block_uncached(std::size_t index) const;
  [[nodiscard]] Result<std::size_t> record_block_covering(std::uint64_t offset) const;

  format::common::descriptors::ValidatedLayout layout_;
  std::shared_ptr<format::common::source::FileSource> source_;
  std::shared_ptr<limits::MemoryBudget> budget_;
  types::Limits limits_;
  std::unique_ptr<Caches> caches_;
  types::FileKind kind_ = types::FileKind::Mdx;
  normalize::KeyNormalizer normalizer_;
  bool verify_checksums_ = false;
};

}  // namespace quillet::core
