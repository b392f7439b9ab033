#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "quillet/format/common/descriptors.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/file_kind.hpp"
#include "quillet/types/open_options.hpp"

namespace quillet::format {

// Reads the header, chooses engine 1 or 2 from its version texts, parses the
// keyword and record sections and checks the whole layout. No block content
// is read. On failure every reservation made so far is given back.
[[nodiscard]] Result<common::descriptors::ValidatedLayout> open_layout(
    const std::shared_ptr<common::source::FileSource>& source, types::FileKind kind,
    const types::OpenOptions& options, const std::shared_ptr<limits::MemoryBudget>& budget);

// The first group of digit groups separated by full stops; anything else is
// Malformed with `fault`.
[[nodiscard]] Result<std::uint32_t> declared_major_version(std::string_view text,
                                                           std::string_view fault);

}  // namespace quillet::format

namespace quillet::format::v1 {
[[nodiscard]] Result<common::descriptors::ValidatedLayout> parse_layout(
    common::descriptors::HeaderParse header, const common::source::FileSource& source,
    const types::OpenOptions& options, const std::shared_ptr<limits::MemoryBudget>& budget,
    types::FileKind kind);
}  // namespace quillet::format::v1

namespace quillet::format::v2 {
[[nodiscard]] Result<common::descriptors::ValidatedLayout> parse_layout(
    common::descriptors::HeaderParse header, const common::source::FileSource& source,
    const types::OpenOptions& options, const std::shared_ptr<limits::MemoryBudget>& budget,
    types::FileKind kind);
}  // namespace quillet::format::v2
