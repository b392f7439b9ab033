// Opens the input as an MDict dictionary and as a resource file, walks every
// entry, looks keys up, streams resources and decodes every record block, all
// under small limits. The reader must fail with an error, never crash, and
// give back every byte of its working memory once the files are dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"

namespace {

// Bounds each loop separately, so one input can cost up to 200 steps in each of them.
constexpr int kMaxEntries = 200;

// The shifts are byte counts: 1 << 16 is 64 KiB, 1 << 20 is 1 MiB, 1 << 22 is 4 MiB. The working
// memory of 32 MiB has room for a compressed and a decompressed block at their limits, 8 MiB
// together.
quillet::types::OpenOptions small_limits() {
  quillet::types::OpenOptions options;
  auto& limits = options.limits;
  limits.header_xml_bytes = 1 << 16;
  limits.key_index_bytes = 1 << 20;
  limits.record_index_bytes = 1 << 20;
  limits.compressed_block_bytes = 1 << 22;
  limits.decompressed_block_bytes = 1 << 22;
  limits.block_metadata_bytes = 1 << 20;
  limits.materialized_record_bytes = 1 << 22;
  limits.locator_bytes = 1 << 22;
  limits.working_memory_bytes = 1 << 25;
  return options;
}

// Keeps only the count and never fails, so a copy that fails did so in the reader.
struct CountingSink : quillet::core::records::ByteSink {
  std::uint64_t bytes = 0;
  vorlane_model::error::Result<void> write_all(std::span<const std::uint8_t> piece) override {
    bytes += piece.size();
    return {};
  }
};

void walk_dictionary(const std::string& path) {
  auto opened = quillet::core::MdictFile::open(path, quillet::types::FileKind::Mdx, small_limits());
  if (!opened) return;
  // Taken before the file is moved away, because the check at the end needs it after the file is
  // gone.
  auto budget = opened->budget();
  {
    // The inner block destroys the iterator and the dictionary before the budget is checked.
    quillet::mdx::MdxFile dictionary(std::move(*opened));
    auto entries = dictionary.entries();
    // Stays empty when the first step gives no entry; the lookups below run all the same, and
    // their results are ignored.
    std::string first_key;
    for (int i = 0; i < kMaxEntries; ++i) {
      auto entry = entries.next();
      if (!entry || !*entry) break;
      if (i == 0) first_key = (*entry)->key;
    }
    (void)dictionary.lookup(first_key);
    (void)dictionary.lookup("a");
    (void)dictionary.lookup(first_key + "!");
  }
  VORLANE_FUZZ_CHECK(budget->used() == 0);
}

void walk_resources(const std::string& path) {
  auto opened = quillet::mdd::MddFile::open_with_options(path, small_limits());
  if (!opened) return;
  auto budget = opened->file().budget();
  {
    quillet::core::iter::KeyIter keys(opened->file());
    for (std::uint64_t ordinal = 0; ordinal < kMaxEntries; ++ordinal) {
      auto key = keys.next();
      if (!key || !*key) break;
      // Ordinals count from 0 without gaps, so span_at with the same number asks for this key's
      // record.
      VORLANE_FUZZ_CHECK((*key)->ordinal == ordinal);
      auto span = opened->span_at(ordinal);
      if (!span || !*span) break;
      CountingSink sink;
      auto copied = (*span)->copy_to(sink);
      // The returned count, the span's length and the bytes the sink got must agree, but only for
      // a finished copy.
      if (copied) VORLANE_FUZZ_CHECK(*copied == (*span)->length() && sink.bytes == *copied);
    }
    // Walks the blocks without going through the keys, so it still runs when the loop above
    // stopped early.
    quillet::core::iter::RecordBlockWalk blocks(opened->file());
    for (int i = 0; i < kMaxEntries; ++i) {
      auto block = blocks.next();
      if (!block || !*block) break;
    }
    // opened lives outside this block, so the closing brace would drop only the iterators. Putting
    // an error in its place destroys the file before the budget is checked.
    opened = quillet::Result<quillet::mdd::MddFile>(
        std::unexpected(quillet::Error::malformed("dropped")));
  }
  VORLANE_FUZZ_CHECK(budget->used() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorlane_fuzz::MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string path = "/proc/self/fd/" + std::to_string(file.fd());
  walk_dictionary(path);
  walk_resources(path);
  return 0;
}
