#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillet/types/file_kind.hpp"

// A writer of MDict files for tests and benchmarks, written from the format
// the reader reads. Every count, size and checksum can be replaced, and the
// hooks can change any index entry or stored block, so a test can corrupt
// exactly one field.
namespace quillet_testing {

enum class KeyText { Utf8, Utf16Le, Gbk, Gb18030, Big5 };

enum class BlockKind { Raw, Zlib };

// One stored block before assembly: the type word, the checksum word and the
// payload, each open to change.
struct StoredBlock {
  std::array<std::uint8_t, 4> tag{};
  std::uint32_t checksum = 0;  // written big-endian
  std::string payload;
};

// One key index entry before it is written.
struct KeyIndexEntry {
  std::uint64_t entry_count = 0;
  std::uint64_t first_length = 0;  // in code units of the key text
  std::string first_key;           // encoded bytes
  std::uint64_t last_length = 0;
  std::string last_key;
  std::uint64_t stored_size = 0;
  std::uint64_t decoded_size = 0;
};

struct RecordIndexEntry {
  std::uint64_t stored_size = 0;
  std::uint64_t decoded_size = 0;
};

// Replacement values for single fields; absent means the true value.
struct FieldOverrides {
  std::optional<std::uint32_t> header_length;
  std::optional<std::uint32_t> header_checksum;
  std::optional<std::uint64_t> key_block_count;
  std::optional<std::uint64_t> key_count;
  std::optional<std::uint64_t> key_index_decoded_length;
  std::optional<std::uint64_t> key_index_stored_length;  // engine 1: the key index length
  std::optional<std::uint64_t> key_blocks_length;
  std::optional<std::uint32_t> keyword_header_checksum;
  std::optional<std::uint64_t> record_block_count;
  std::optional<std::uint64_t> record_count;
  std::optional<std::uint64_t> record_index_length;
  std::optional<std::uint64_t> record_blocks_length;
};

struct MdictSpec {
  quillet::types::FileKind kind = quillet::types::FileKind::Mdx;
  int engine = 2;
  // Keys and (for MDX) articles are stored in this encoding; MDD keys are
  // always UTF-16LE whatever the label says.
  KeyText text = KeyText::Utf8;
  std::optional<std::string> encoding_label = "UTF-8";
  std::string generated_version = "2.0";
  std::optional<std::string> required_version;
  std::vector<std::pair<std::string, std::string>> attributes;  // written after the others
  std::optional<std::string> header_xml;                        // replaces the whole element text
  bool key_terminators = true;      // engine 2: a big-endian keyword checksum
  bool scramble_key_index = false;  // engine 2: sets Encrypted="2"
  BlockKind key_index_kind = BlockKind::Zlib;
  BlockKind key_block_kind = BlockKind::Zlib;
  BlockKind record_block_kind = BlockKind::Zlib;
  std::size_t keys_per_block = 64;
  std::size_t record_block_bytes = 65536;
  int zlib_level = 6;
  FieldOverrides fields;
  std::function<void(std::size_t block, KeyIndexEntry&)> key_index_entry;
  std::function<void(std::string& decoded_index)> key_index_payload;
  std::function<void(StoredBlock&)> key_index_block;
  std::function<void(std::size_t block, std::string& decoded_rows)> key_block_payload;
  std::function<void(std::size_t block, StoredBlock&)> key_block;
  std::function<void(std::size_t block, RecordIndexEntry&)> record_index_entry;
  std::function<void(std::size_t block, StoredBlock&)> record_block;
};

// A key (UTF-8) and its article (UTF-8 text for MDX, raw bytes for MDD).
struct Entry {
  std::string key;
  std::string value;
};

// The whole file. Entries are written in the order given.
[[nodiscard]] std::string build_mdict(const MdictSpec& spec, const std::vector<Entry>& entries);

// Encodes UTF-8 text in `text`.
[[nodiscard]] std::string encode_text(KeyText text, const std::string& utf8);

// A stored block of `kind` around `decoded`.
[[nodiscard]] StoredBlock make_block(BlockKind kind, const std::string& decoded,
                                     int zlib_level = 6);
[[nodiscard]] std::string serialize_block(const StoredBlock& block);

void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quillet_testing
