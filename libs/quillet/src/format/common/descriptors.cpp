#include "quillet/format/common/descriptors.hpp"

#include "quillet/error/compose.hpp"

namespace quillet::format::common::descriptors {
namespace {

using error::compose;

Result<std::uint64_t> end_of(const SectionRange& range) {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(range.start, range.length, &end)) {
    return error::fail(Error::malformed("section range end overflow"));
  }
  return end;
}

Result<void> verify_sections(const std::array<SectionRange, 7>& sections) {
  for (std::size_t i = 1; i < sections.size(); ++i) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t end, end_of(sections[i - 1]));
    if (end != sections[i].start) {
      return error::fail(Error::malformed_composed(
          compose(kSectionNames[i], " section starts at ", sections[i].start, " but ",
                  kSectionNames[i - 1], " ended at ", end)));
    }
  }
  VORLANE_TRY(end_of(sections.back()));
  return {};
}

Result<void> verify_key_blocks(const std::vector<KeyBlockDescriptor>& blocks,
                               std::uint64_t declared) {
  std::uint64_t ordinal = 0;
  for (const KeyBlockDescriptor& block : blocks) {
    if (block.first_ordinal != ordinal) {
      return error::fail(Error::malformed_composed(compose(
          "key block starts at ordinal ", block.first_ordinal, " but ", ordinal, " was expected")));
    }
    if (__builtin_add_overflow(ordinal, block.entry_count, &ordinal)) {
      return error::fail(Error::malformed("keyword entry count overflow"));
    }
  }
  if (ordinal != declared) {
    return error::fail(Error::malformed_composed(
        compose("key blocks cover ", ordinal, " entries but ", declared, " were declared")));
  }
  return {};
}

Result<void> verify_record_blocks(const std::vector<RecordBlockDescriptor>& blocks,
                                  std::uint64_t declared) {
  std::uint64_t offset = 0;
  for (const RecordBlockDescriptor& block : blocks) {
    if (block.decoded_offset != offset) {
      return error::fail(Error::malformed_composed(compose(
          "record block starts at ", block.decoded_offset, " but ", offset, " was expected")));
    }
    if (__builtin_add_overflow(offset, block.decoded_size, &offset)) {
      return error::fail(Error::malformed("record block offset overflow"));
    }
  }
  if (offset != declared) {
    return error::fail(Error::malformed_composed(
        compose("record blocks cover ", offset, " bytes but ", declared, " were declared")));
  }
  return {};
}

}  // namespace

Result<void> ValidatedLayout::verify() const {
  VORLANE_TRY(verify_sections(sections));
  VORLANE_TRY(verify_key_blocks(key_blocks, key_entry_total));
  return verify_record_blocks(record_blocks, record_decoded_total);
}

}  // namespace quillet::format::common::descriptors
