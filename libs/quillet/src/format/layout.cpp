/*
 * Turns an opened source into a layout of section ranges, block descriptors and text encodings,
 * leaving the key and record blocks themselves undecoded. open_layout parses the file header,
 * picks engine generation 1 or 2 from the versions declared there and calls that generation's
 * parse_layout. Both versions of parse_layout run the same parse_with and differ in the function
 * table they pass. The keyword section has to be parsed before the record section, because its
 * result says where the record section starts. Failures come back as Result values, and the
 * assembled layout is verified last.
 */
#include "quillet/format/layout.hpp"

#include "quillet/error/compose.hpp"
#include "quillet/format/common/header.hpp"
#include "quillet/format/v1/keyword.hpp"
#include "quillet/format/v1/record.hpp"
#include "quillet/format/v2/keyword.hpp"
#include "quillet/format/v2/record.hpp"

namespace quillet::format {
namespace {

using common::descriptors::HeaderParse;
using common::descriptors::ValidatedLayout;
using common::encoding::TextEncoding;

// The entry points in which the two generations differ. The first two field types are taken from
// the v1 functions, so the v2 functions must keep the same signatures or kEngine2 no longer
// compiles.
struct Generation {
  decltype(&v1::keyword::parse_keyword_section) keyword;
  decltype(&v1::record::parse_record_section) record;
  common::descriptors::KeyRowDecoder rows;
};

constexpr Generation kEngine1{&v1::keyword::parse_keyword_section,
                              &v1::record::parse_record_section, &v1::keyword::decode_key_rows};
constexpr Generation kEngine2{&v2::keyword::parse_keyword_section,
                              &v2::record::parse_record_section, &v2::keyword::decode_key_rows};

// Must run after layout.header is filled, since the label is read from there. For Mdd the label is
// ignored: keys are UTF-16LE and the record encoding is left empty. For other kinds one label
// governs both keys and records.
Result<void> set_encodings(ValidatedLayout& layout, types::FileKind kind) {
  if (kind == types::FileKind::Mdd) {
    layout.key_encoding = TextEncoding{TextEncoding::Value::Utf16Le};
    layout.record_encoding.reset();
    return {};
  }
  const auto& label = layout.header.encoding;
  // A missing label is passed on as an empty optional, so from_label can tell it from a label that
  // is present but empty.
  std::optional<std::string_view> wanted;
  if (label) wanted = *label;
  VORLANE_ASSIGN_OR_RETURN(layout.key_encoding, TextEncoding::from_label(wanted));
  VORLANE_ASSIGN_OR_RETURN(layout.record_encoding, TextEncoding::from_label(wanted));
  return {};
}

Result<ValidatedLayout> parse_with(const Generation& generation, HeaderParse header,
                                   const common::source::FileSource& source,
                                   const types::OpenOptions& options,
                                   const std::shared_ptr<limits::MemoryBudget>& budget,
                                   types::FileKind kind) {
  ValidatedLayout layout;
  // This reservation and the two below are stored in the layout, so they go with it to the caller.
  // What the section parsers reserve sits in their own locals, which is why the retained amounts
  // are reserved again here.
  VORLANE_ASSIGN_OR_RETURN(layout.retained.header, budget->reserve(header.retained_bytes));
  layout.sections[0] = header.range;
  std::uint64_t header_end = header.header_end;
  layout.header = std::move(header.header);
  VORLANE_TRY(set_encodings(layout, kind));
  // The key encoding must be settled by now, because the parser needs it to bound the decoded text
  // and to read the keys in the index.
  VORLANE_ASSIGN_OR_RETURN(
      auto keyword,
      generation.keyword(source, layout.header, layout.key_encoding, header_end, options, budget));
  VORLANE_ASSIGN_OR_RETURN(layout.retained.keyword_metadata,
                           budget->reserve(keyword.retained_bytes));
  VORLANE_ASSIGN_OR_RETURN(auto record, generation.record(source, keyword.record_section_offset,
                                                          options.limits, budget));
  VORLANE_ASSIGN_OR_RETURN(layout.retained.record_metadata, budget->reserve(record.metadata_bytes));
  // The two sections state their counts independently, so this is where they are held against each
  // other: 500 keys with 499 records is malformed.
  if (keyword.key_entry_total != record.entry_count) {
    return error::fail(Error::malformed_composed(
        error::compose("entry count mismatch between key index (", keyword.key_entry_total,
                       ") and record index (", record.entry_count, ")")));
  }
  layout.key_blocks = std::move(keyword.descriptors);
  layout.record_blocks = std::move(record.descriptors);
  // The key blocks are still undecoded, so the layout carries the row decoder that matches the
  // field widths of its generation.
  layout.key_row_decoder = generation.rows;
  // Slots 0 to 6 follow the order in the file: the header, three keyword ranges, then three record
  // ranges.
  layout.sections[1] = keyword.keyword_header;
  layout.sections[2] = keyword.keyword_index;
  layout.sections[3] = keyword.keyword_blocks;
  layout.sections[4] = record.record_header;
  layout.sections[5] = record.record_index;
  layout.sections[6] = record.record_blocks;
  layout.key_entry_total = keyword.key_entry_total;
  layout.record_decoded_total = record.record_decoded_total;
  return layout;
}

// The generated version selects the parser, while the required version can only reject the file.
// Generated 2.0 with required 1.2 gives 2; generated 1.2 with required 2.0 is malformed.
Result<int> choose_generation(const types::Header& header) {
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t generated,
                           declared_major_version(header.generated_by_engine_version,
                                                  "malformed GeneratedByEngineVersion"));
  if (generated != 1 && generated != 2) {
    return error::fail(Error::unsupported("MDict format major version other than 1 or 2"));
  }
  VORLANE_ASSIGN_OR_RETURN(
      std::uint32_t required,
      declared_major_version(header.required_engine_version, "malformed RequiredEngineVersion"));
  if (required == 0) {
    return error::fail(
        Error::malformed("RequiredEngineVersion must have a non-zero major version"));
  }
  if (required > 2) {
    return error::fail(Error::unsupported("required MDict engine major version other than 1 or 2"));
  }
  // An engine-2 file may require engine 1; an engine-1 file cannot need 2.
  if (generated == 1 && required != 1) {
    return error::fail(
        Error::malformed("GeneratedByEngineVersion 1 conflicts with RequiredEngineVersion"));
  }
  return static_cast<int>(generated);
}

}  // namespace

// Checks every dot-separated part but converts just the first. "2.0" gives 2 and "002.1" also
// gives 2, while "", "2.", "2..0" and "2.0b" fail with the caller's fault text.
Result<std::uint32_t> declared_major_version(std::string_view text, std::string_view fault) {
  std::string_view first;
  std::size_t start = 0;
  while (true) {
    std::size_t stop = text.find('.', start);
    // After a trailing dot, start equals the text length, which substr accepts; it yields an empty
    // part that the next test rejects.
    std::string_view part =
        text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
      return error::fail(Error::malformed(fault));
    }
    if (start == 0) first = part;
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  std::uint64_t value = 0;
  for (char c : first) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot wrap however long the number is.
    if (value > 0xFFFFFFFFu) return error::fail(Error::malformed(fault));
  }
  return static_cast<std::uint32_t>(value);
}

Result<ValidatedLayout> open_layout(const std::shared_ptr<common::source::FileSource>& source,
                                    types::FileKind kind, const types::OpenOptions& options,
                                    const std::shared_ptr<limits::MemoryBudget>& budget) {
  VORLANE_ASSIGN_OR_RETURN(HeaderParse header,
                           common::header::parse_header(*source, kind, options.limits,
                                                        options.verify_checksums, budget));
  VORLANE_ASSIGN_OR_RETURN(int generation, choose_generation(header.header));
  VORLANE_ASSIGN_OR_RETURN(
      ValidatedLayout layout,
      generation == 1 ? v1::parse_layout(std::move(header), *source, options, budget, kind)
                      : v2::parse_layout(std::move(header), *source, options, budget, kind));
  // The parsers have checked their own sections by now; this check covers the assembled layout
  // before a caller sees it.
  VORLANE_TRY(layout.verify());
  return layout;
}

}  // namespace quillet::format

namespace quillet::format::v1 {
Result<ValidatedLayout> parse_layout(HeaderParse header, const common::source::FileSource& source,
                                     const types::OpenOptions& options,
                                     const std::shared_ptr<limits::MemoryBudget>& budget,
                                     types::FileKind kind) {
  return parse_with(kEngine1, std::move(header), source, options, budget, kind);
}
}  // namespace quillet::format::v1

namespace quillet::format::v2 {
Result<ValidatedLayout> parse_layout(HeaderParse header, const common::source::FileSource& source,
                                     const types::OpenOptions& options,
                                     const std::shared_ptr<limits::MemoryBudget>& budget,
                                     types::FileKind kind) {
  return parse_with(kEngine2, std::move(header), source, options, budget, kind);
}
}  // namespace quillet::format::v2
