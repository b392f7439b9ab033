#pragma once

#include <cstdint>
#include <vector>

#include "quillet/format/common/descriptors.hpp"

namespace quillet::format::common::sections {

// What a keyword section parser reports; the key blocks themselves are read
// later, one at a time.
struct KeywordSection {
  std::vector<descriptors::KeyBlockDescriptor> descriptors;
  std::uint64_t key_entry_total = 0;
  std::uint64_t record_section_offset = 0;
  // The working memory the descriptors stand for, which the layout keeps.
  std::uint64_t retained_bytes = 0;
  descriptors::SectionRange keyword_header;
  descriptors::SectionRange keyword_index;
  descriptors::SectionRange keyword_blocks;
};

struct RecordSection {
  std::vector<descriptors::RecordBlockDescriptor> descriptors;
  std::uint64_t entry_count = 0;
  std::uint64_t record_decoded_total = 0;
  std::uint64_t metadata_bytes = 0;
  descriptors::SectionRange record_header;
  descriptors::SectionRange record_index;
  descriptors::SectionRange record_blocks;
};

}  // namespace quillet::format::common::sections
