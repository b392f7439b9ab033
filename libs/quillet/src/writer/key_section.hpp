#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quillet/writer/mdict_writer.hpp"

namespace quillet::writer {

// One row of the key blocks: the key (UTF-8) and where its value starts in
// the decoded records.
struct KeyRow {
  std::string key;
  std::uint64_t start = 0;
};

// The key as stored: UTF-8 in an MDX, UTF-16LE in an MDD, without its NUL.
[[nodiscard]] std::string stored_key(types::FileKind kind, std::string_view key);

// The keyword section of engine 2 for rows already in file order: its
// header (five big-endian 64-bit fields and their big-endian Adler-32), the
// zlib-stored key index, then the zlib-stored key blocks, each about
// `key_block_bytes` decoded.
[[nodiscard]] vorlane_model::error::Result<std::string> key_section(const WriterOptions& options,
                                                                    std::span<const KeyRow> rows);

}  // namespace quillet::writer
