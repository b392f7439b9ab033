/*
 * Builds a whole dictionary file in memory as three sections joined in order: header, keywords,
 * records. The articles are first laid end to end to learn where each starts, because the key rows
 * carry those offsets. Every section computes its true sizes and checksums, then lets the spec's
 * hooks and field overrides replace them just before they are written. Where a hook runs decides
 * which later values follow its change, so the order of steps inside the section builders matters.
 * Failures are thrown as std::runtime_error.
 */
#include "quillet_testing/mdict_writer.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include <fstream>
#include <span>
#include <stdexcept>

#include "quillet/format/common/crypto.hpp"

namespace quillet_testing {
namespace {

using quillet::types::FileKind;

// A value too large for the width loses its high bytes without an error: 300 at width 1 is written
// as 0x2c.
void put_be(std::string& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t adler(const std::string& text) {
  return quillet::format::common::crypto::adler32(bytes_of(text));
}

std::u16string to_utf16(const std::string& utf8) {
  // UTF-16 never needs more units than UTF-8 needs bytes, so this is enough room, and the extra
  // unit keeps the buffer non-empty for empty text.
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("test text is not UTF-8");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string encode_legacy(const char* name, const std::string& utf8) {
  std::u16string units = to_utf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (U_FAILURE(status)) throw std::runtime_error("no converter");
  // Four bytes per UTF-16 unit covers the longest GB18030 sequence; the spare bytes leave room for
  // a terminator.
  std::string out(units.size() * 4 + 4, '\0');
  int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(units.data()),
                                   static_cast<int32_t>(units.size()), &status);
  // Closed before the status is tested, so the converter is released on the throwing path too.
  ucnv_close(converter);
  if (U_FAILURE(status)) throw std::runtime_error("text does not encode");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string zlib_compress(const std::string& decoded, int level) {
  // Goes in as the capacity and comes back as the number of bytes compress2 wrote.
  uLongf bound = compressBound(static_cast<uLong>(decoded.size()));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                reinterpret_cast<const Bytef*>(decoded.data()), static_cast<uLong>(decoded.size()),
                level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(bound);
  return out;
}

std::uint8_t swap_halves(std::uint8_t c) {
  // 0xd0 becomes 0x0d; the shifts work on int, and the cast discards the bits pushed above the low
  // byte.
  return static_cast<std::uint8_t>(c >> 4 | c << 4);
}

// Scrambles everything after the first eight bytes in place. The tag and checksum stay readable
// because the key is derived from the checksum, bytes 4 to 7, and a reader has to repeat that
// derivation. The block must hold at least eight bytes, which serialize_block ensures.
void scramble(std::string& block) {
  const std::uint8_t message[8] = {static_cast<std::uint8_t>(block[4]),
                                   static_cast<std::uint8_t>(block[5]),
                                   static_cast<std::uint8_t>(block[6]),
                                   static_cast<std::uint8_t>(block[7]),
                                   0x95,
                                   0x36,
                                   0x00,
                                   0x00};
  auto key = quillet::format::common::crypto::ripemd128(message);
  std::uint8_t previous = 0x36;
  for (std::size_t i = 8; i < block.size(); ++i) {
    std::size_t at = i - 8;
    auto plain = static_cast<std::uint8_t>(block[i]);
    // With a first payload byte 0x78 and key byte 0x9e, 0x78 ^ 0x36 ^ 0 ^ 0x9e is 0xd0, stored as
    // 0x0d. The position is reduced to its low byte and the 16-byte key repeats.
    std::uint8_t stored =
        swap_halves(static_cast<std::uint8_t>(plain ^ previous ^ (at & 0xff) ^ key[at % 16]));
    block[i] = static_cast<char>(stored);
    // The chain runs on the scrambled byte, not the plain one, so a reader can undo each byte from
    // stored data alone.
    previous = stored;
  }
}

KeyText key_text_of(const MdictSpec& spec) {
  return spec.kind == FileKind::Mdd ? KeyText::Utf16Le : spec.text;
}

std::string terminator(KeyText text) {
  return text == KeyText::Utf16Le ? std::string(2, '\0') : std::string(1, '\0');
}

// Lengths in the key index count code units, without the terminator: "apple" in UTF-16LE is 10
// bytes but has length 5.
std::uint64_t units_of(KeyText text, const std::string& encoded) {
  return text == KeyText::Utf16Le ? encoded.size() / 2 : encoded.size();
}

std::string xml_escape(const std::string& value) {
  std::string out;
  // Going byte by byte is enough for UTF-8, whose multi-byte sequences never contain these ASCII
  // characters.
  for (char c : value) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

std::string header_section(const MdictSpec& spec) {
  std::string xml;
  // A replacement text bypasses all attributes, including Encrypted. A spec that also scrambles
  // the key index has to state that in its own text.
  if (spec.header_xml) {
    xml = *spec.header_xml;
  } else {
    xml = spec.kind == FileKind::Mdx ? "<Dictionary" : "<Library_Data";
    auto attribute = [&xml](const std::string& name, const std::string& value) {
      xml += " " + name + "=\"" + xml_escape(value) + "\"";
    };
    attribute("GeneratedByEngineVersion", spec.generated_version);
    if (spec.required_version) attribute("RequiredEngineVersion", *spec.required_version);
    if (spec.encoding_label) attribute("Encoding", *spec.encoding_label);
    if (spec.scramble_key_index) attribute("Encrypted", "2");
    for (const auto& [name, value] : spec.attributes) attribute(name, value);
    xml += "/>\r\n";
  }
  // The two zero bytes at the end count in both the length and the checksum below.
  std::string text = encode_text(KeyText::Utf16Le, xml) + std::string(2, '\0');
  std::string out;
  put_be(out, spec.fields.header_length.value_or(static_cast<std::uint32_t>(text.size())), 4);
  out += text;
  // Little-endian, unlike the length in front of the text.
  put_le32(out, spec.fields.header_checksum.value_or(adler(text)));
  return out;
}

struct KeyBlocks {
  std::vector<KeyIndexEntry> index;
  std::string stored;  // every stored key block back to back
};

// Cuts the entries into blocks and records one index entry for each. Each row is the article's
// start offset, the encoded key and a terminator.
KeyBlocks key_blocks(const MdictSpec& spec, const std::vector<Entry>& entries,
                     const std::vector<std::uint64_t>& starts) {
  KeyText text = key_text_of(spec);
  int width = spec.engine == 1 ? 4 : 8;
  KeyBlocks out;
  // A zero would keep the loop below from advancing, so it is taken as one key per block.
  std::size_t per_block = spec.keys_per_block == 0 ? 1 : spec.keys_per_block;
  for (std::size_t first = 0, block = 0; first < entries.size(); first += per_block, ++block) {
    // Inclusive: five entries at two per block give the ranges 0-1, 2-3 and 4-4.
    std::size_t last = std::min(entries.size(), first + per_block) - 1;
    std::string rows;
    for (std::size_t i = first; i <= last; ++i) {
      put_be(rows, starts[i], width);
      rows += encode_text(text, entries[i].key) + terminator(text);
    }
    // Changed rows are compressed, summed and measured afterwards, so the block still agrees with
    // its checksum and sizes. The stored-block hook below runs after the checksum is taken and can
    // break that agreement.
    if (spec.key_block_payload) spec.key_block_payload(block, rows);
    StoredBlock stored = make_block(spec.key_block_kind, rows, spec.zlib_level);
    if (spec.key_block) spec.key_block(block, stored);
    std::string bytes = serialize_block(stored);
    KeyIndexEntry entry;
    entry.entry_count = last - first + 1;
    entry.first_key = encode_text(text, entries[first].key);
    entry.first_length = units_of(text, entry.first_key);
    entry.last_key = encode_text(text, entries[last].key);
    entry.last_length = units_of(text, entry.last_key);
    entry.stored_size = bytes.size();
    entry.decoded_size = rows.size();
    // Runs last, so the hook sees the final sizes and can falsify them without touching the block.
    if (spec.key_index_entry) spec.key_index_entry(block, entry);
    out.index.push_back(std::move(entry));
    out.stored += bytes;
  }
  return out;
}

// Engine 1 uses 4-byte numbers, 1-byte key lengths and no terminators; any other engine value gets
// 8-byte numbers, 2-byte lengths and optional terminators. In the wider layout an entry from
// "apple" to "zebra" in UTF-8 takes 8 + 2 + 5 + 1 + 2 + 5 + 1 + 8 + 8 = 40 bytes.
std::string key_index_bytes(const MdictSpec& spec, const std::vector<KeyIndexEntry>& index) {
  KeyText text = key_text_of(spec);
  bool engine1 = spec.engine == 1;
  int width = engine1 ? 4 : 8;
  int length_width = engine1 ? 1 : 2;
  std::string end = !engine1 && spec.key_terminators ? terminator(text) : std::string();
  std::string out;
  for (const KeyIndexEntry& entry : index) {
    put_be(out, entry.entry_count, width);
    put_be(out, entry.first_length, length_width);
    out += entry.first_key + end;
    put_be(out, entry.last_length, length_width);
    out += entry.last_key + end;
    put_be(out, entry.stored_size, width);
    put_be(out, entry.decoded_size, width);
  }
  return out;
}

std::string keyword_section(const MdictSpec& spec, const KeyBlocks& blocks, std::size_t key_count) {
  const FieldOverrides& f = spec.fields;
  std::string index = key_index_bytes(spec, blocks.index);
  std::uint64_t block_count = f.key_block_count.value_or(blocks.index.size());
  std::uint64_t keys = f.key_count.value_or(key_count);
  std::uint64_t blocks_length = f.key_blocks_length.value_or(blocks.stored.size());
  std::string out;
  // Engine 1 stores the index as it is, with no block header and no checksum over the counts, so
  // the index hooks, scrambling and the decoded length override have no effect here.
  if (spec.engine == 1) {
    put_be(out, block_count, 4);
    put_be(out, keys, 4);
    put_be(out, f.key_index_stored_length.value_or(index.size()), 4);
    put_be(out, blocks_length, 4);
    return out + index + blocks.stored;
  }
  if (spec.key_index_payload) spec.key_index_payload(index);
  StoredBlock stored = make_block(spec.key_index_kind, index, spec.zlib_level);
  if (spec.key_index_block) spec.key_index_block(stored);
  std::string stored_index = serialize_block(stored);
  // Comes after the checksum is final, since the key depends on it. A checksum changed by the hook
  // therefore changes the key as well.
  if (spec.scramble_key_index) scramble(stored_index);
  put_be(out, block_count, 8);
  put_be(out, keys, 8);
  put_be(out, f.key_index_decoded_length.value_or(index.size()), 8);
  put_be(out, f.key_index_stored_length.value_or(stored_index.size()), 8);
  put_be(out, blocks_length, 8);
  // Covers the five numbers as written, overrides included, so a falsified count still passes the
  // checksum unless that is replaced too.
  std::uint32_t sum = f.keyword_header_checksum.value_or(adler(out));
  if (spec.key_terminators) {
    put_be(out, sum, 4);
  } else {
    put_le32(out, sum);
  }
  return out + stored_index + blocks.stored;
}

// Cuts the joined articles at fixed byte positions, without regard to where an article ends, so
// one article can span several blocks. With no data there are no blocks and an empty index.
std::string record_section(const MdictSpec& spec, const std::string& data,
                           std::size_t entry_count) {
  int width = spec.engine == 1 ? 4 : 8;
  std::size_t chunk = spec.record_block_bytes == 0 ? 1 : spec.record_block_bytes;
  std::string index;
  std::string stored;
  std::size_t count = 0;
  for (std::size_t at = 0, block = 0; at < data.size(); at += chunk, ++block, ++count) {
    std::string decoded = data.substr(at, chunk);
    StoredBlock piece = make_block(spec.record_block_kind, decoded, spec.zlib_level);
    if (spec.record_block) spec.record_block(block, piece);
    std::string bytes = serialize_block(piece);
    // The stored size follows a change made by the block hook; the decoded size remains that of
    // the original piece.
    RecordIndexEntry entry{bytes.size(), decoded.size()};
    if (spec.record_index_entry) spec.record_index_entry(block, entry);
    put_be(index, entry.stored_size, width);
    put_be(index, entry.decoded_size, width);
    stored += bytes;
  }
  const FieldOverrides& f = spec.fields;
  std::string out;
  put_be(out, f.record_block_count.value_or(count), width);
  put_be(out, f.record_count.value_or(entry_count), width);
  put_be(out, f.record_index_length.value_or(index.size()), width);
  put_be(out, f.record_blocks_length.value_or(stored.size()), width);
  return out + index + stored;
}

}  // namespace

std::string encode_text(KeyText text, const std::string& utf8) {
  switch (text) {
    case KeyText::Utf8:
      return utf8;
    case KeyText::Utf16Le: {
      std::string out;
      for (char16_t unit : to_utf16(utf8)) {
        out.push_back(static_cast<char>(unit & 0xff));
        out.push_back(static_cast<char>(unit >> 8));
      }
      return out;
    }
    case KeyText::Big5:
      return encode_legacy("Big5-HKSCS", utf8);
    // Serves both Gbk and Gb18030, as GB18030 extends GBK.
    default:
      return encode_legacy("GB18030", utf8);
  }
}

StoredBlock make_block(BlockKind kind, const std::string& decoded, int zlib_level) {
  StoredBlock block;
  block.tag = {static_cast<std::uint8_t>(kind == BlockKind::Zlib ? 2 : 0), 0, 0, 0};
  // Taken over the decoded bytes, so it is the same for raw and zlib blocks.
  block.checksum = adler(decoded);
  block.payload = kind == BlockKind::Zlib ? zlib_compress(decoded, zlib_level) : decoded;
  return block;
}

std::string serialize_block(const StoredBlock& block) {
  std::string out(reinterpret_cast<const char*>(block.tag.data()), 4);
  put_be(out, block.checksum, 4);
  return out + block.payload;
}

std::string build_mdict(const MdictSpec& spec, const std::vector<Entry>& entries) {
  KeyText record_text = spec.kind == FileKind::Mdd ? KeyText::Utf8 : spec.text;
  std::string data;
  std::vector<std::uint64_t> starts;
  starts.reserve(entries.size());
  for (const Entry& entry : entries) {
    // Noted before the article is added. An empty article shares its start with the next one, or
    // equals the data size when it is last.
    starts.push_back(data.size());
    data += spec.kind == FileKind::Mdd ? entry.value : encode_text(record_text, entry.value);
  }
  KeyBlocks blocks = key_blocks(spec, entries, starts);
  // The language does not fix the order in which these operands are evaluated, so hooks of the
  // keyword and record sections must not rely on running one after the other. The key block hooks
  // have already run.
  return header_section(spec) + keyword_section(spec, blocks, entries.size()) +
         record_section(spec, data, entries.size());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this test reports that as well.
  if (!out) throw std::runtime_error("cannot write test file");
}

}  // namespace quillet_testing
