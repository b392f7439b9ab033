#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/records.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "vorlane_mdx_import/import_context.hpp"

namespace vorlane_mdx_import {

// The largest card text read (the reader refuses longer records before it
// holds them); a longer card is skipped with a warning.
inline constexpr std::uint64_t kMaxCardBytes = 16 * 1024 * 1024;

// A record's text as UTF-8 without NUL characters. A card over the limit,
// or in a legacy encoding with bytes it does not define, is skipped with a
// warning (nothing); bad UTF-8 or lone UTF-16 surrogates become U+FFFD with
// a warning. Faults of the file itself fail as `mdx_error`.
[[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> read_card(
    const quillet::mdx::MdxFile& mdx, const quillet::core::records::RecordDescriptor& record,
    ImportContext& context);

// UTF-16LE with every lone surrogate (and an odd last byte) as U+FFFD.
[[nodiscard]] std::string lenient_utf16le(std::string_view bytes);

// The text without NUL characters, which mean nothing in markup or keys.
[[nodiscard]] std::string without_nuls(std::string text);

}  // namespace vorlane_mdx_import
