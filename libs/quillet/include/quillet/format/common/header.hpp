#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillet/error/error.hpp"
#include "quillet/format/common/descriptors.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/file_kind.hpp"
#include "quillet/types/header.hpp"
#include "quillet/types/open_options.hpp"

// The header section: a big-endian length n, n bytes of UTF-16LE XML holding
// one element, and a little-endian Adler-32 of those bytes. Its size is
// checked against `header_xml_bytes` and the file before it is read, and the
// working memory of parsing is reserved before the text is built.
namespace quillet::format::common::header {

using types::Attribute;

[[nodiscard]] Result<descriptors::HeaderParse> parse_header(
    const source::FileSource& source, types::FileKind kind, const types::Limits& limits,
    bool verify_checksums, const std::shared_ptr<limits::MemoryBudget>& budget);

[[nodiscard]] Result<descriptors::HeaderParse> parse_header_bytes_with_limits(
    std::span<const std::uint8_t> section, types::FileKind kind, std::uint64_t header_xml_bytes,
    std::uint64_t header_attributes, bool verify_checksums,
    const std::shared_ptr<limits::MemoryBudget>& budget);

// The element name and its attributes in document order, values unescaped.
[[nodiscard]] Result<std::pair<std::string, std::vector<Attribute>>> parse_single_tag(
    std::string_view text, std::uint64_t header_attributes);

[[nodiscard]] Result<std::string> unescape_xml(std::string_view raw);

[[nodiscard]] Result<descriptors::HeaderParse> build_header_section(
    types::FileKind kind, std::uint64_t xml_length, std::string text, std::string name,
    std::vector<Attribute> attributes, std::uint64_t retained_bytes);

// The value of `wanted` matched without ASCII case; case variants of one
// name must agree byte for byte.
[[nodiscard]] Result<std::optional<std::string_view>> known_attribute(
    const std::vector<Attribute>& attributes, std::string_view wanted);

[[nodiscard]] Result<std::optional<std::string>> clone_optional_attribute(
    const std::vector<Attribute>& attributes, std::string_view wanted);

[[nodiscard]] Result<bool> parse_known_bool(const std::vector<Attribute>& attributes,
                                            std::string_view wanted, bool default_value);

[[nodiscard]] Result<std::uint8_t> parse_known_encryption(const std::vector<Attribute>& attributes);

[[nodiscard]] Result<std::string> clone_header_text(std::string_view text, std::string_view what);

}  // namespace quillet::format::common::header
