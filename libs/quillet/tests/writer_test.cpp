/*
 * Writes MDX and MDD dictionaries with MdictWriter and checks them in two ways: by reading them
 * back through the library's own reader, and by comparing raw bytes with a layout worked out by
 * hand. A test makes options that point the writer's scratch folder at the fixture's folder, adds
 * entries, and passes the writer to finish, which collects the output and saves it in that same
 * folder. Because scratch data and output share a folder, a test can list it to see whether
 * temporary files remain. The last two tests cover refused keys, use after finishing, and a write
 * that fails.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet/writer/mdict_writer.hpp"
#include "quillet_test_support.hpp"
#include "quillet_testing/resource_bytes.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace {

using quillet::types::FileKind;
using quillet::writer::MdictWriter;
using quillet::writer::WriterOptions;

// The hand check reads the bytes directly, while the round-trip tests open the saved copy by its
// path.
struct Written {
  std::string bytes;
  std::string path;
};

class MdictWriterTest : public ::testing::Test {
 protected:
  WriterOptions options(FileKind kind) {
    WriterOptions chosen;
    chosen.kind = kind;
    chosen.scratch_folder = files_.path();
    return chosen;
  }

  // Gathers the pieces the writer hands to the sink into one string, then checks that the size the
  // writer reports equals the bytes delivered. It uses EXPECT rather than ASSERT because
  // GoogleTest's fatal assertions work only in functions that return void. After a failure it
  // still saves and returns whatever arrived.
  Written finish(MdictWriter& writer) {
    Written written;
    auto size =
        writer.finish([&written](std::string_view piece) -> vorlane_model::error::Result<void> {
          written.bytes.append(piece);
          return {};
        });
    EXPECT_TRUE(size) << size.error().text();
    if (size) {
      EXPECT_EQ(*size, written.bytes.size());
    }
    written.path = files_.write(written.bytes);
    return written;
  }

  quillet_test::Files files_;
};

// A linear congruential generator with a fixed seed, so each run gets the same bytes and a shorter
// result is a prefix of a longer one. It takes bits 16 to 23 of the state because the low bits of
// such a generator repeat after short cycles.
std::string pseudo_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

TEST_F(MdictWriterTest, AnMdxReadsBackInTheReadersOrderWithEveryArticle) {
  auto chosen = options(FileKind::Mdx);
  chosen.title = "Сад & <огород>";
  chosen.description = "Проба \"писателя\"";
  // Both limits are tiny next to the data, so block boundaries come into play: the 300-byte
  // article alone is longer than a 64-byte record block.
  chosen.record_block_bytes = 64;
  chosen.key_block_bytes = 24;
  auto writer = MdictWriter::create(chosen);
  ASSERT_TRUE(writer) << writer.error().text();
  const std::string long_article(300, 'x');
  const std::vector<std::pair<std::string, std::string>> added = {
      {"Яблоко", "<p>я</p>"}, {"apple", "a1"}, {"Banana", long_article},
      {"apple", "a3"},        {"Apple", "A4"}, {"ёж", "<b>ёж</b>"},
      {"zebra", "z"}};
  for (const auto& [key, value] : added) ASSERT_TRUE(writer->add(key, value));
  // The two entries with the key "apple" count separately; duplicates are neither merged nor
  // refused.
  EXPECT_EQ(writer->entries(), 7u);
  const Written written = finish(*writer);

  auto opened =
      quillet::core::MdictFile::open(written.path, FileKind::Mdx, quillet_test::verifying());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->header().title, "Сад & <огород>");
  EXPECT_EQ(opened->header().description, "Проба \"писателя\"");
  // The header checks come first because this line moves the opened file into the dictionary.
  quillet::mdx::MdxFile dictionary(std::move(*opened));
  // Case folded first, then the bytes, then the order added.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Apple", "A4"}, {"apple", "a1"},        {"apple", "a3"},    {"Banana", long_article},
      {"zebra", "z"},  {"Яблоко", "<p>я</p>"}, {"ёж", "<b>ёж</b>"}};
  auto iter = dictionary.entries();
  for (std::uint64_t i = 0; i < expected.size(); ++i) {
    auto entry = iter.next();
    ASSERT_TRUE(entry && *entry) << i;
    // The entry number follows the sorted order, not the order of adding: "Apple" was added fifth
    // but must come back as number 0.
    EXPECT_EQ(**entry, (quillet::mdx::MdxEntry{expected[i].first, i, expected[i].second}));
  }
  EXPECT_FALSE(iter.next());
  // An exact spelling wins over an earlier entry that differs only in case: "apple" gives "a1"
  // although "Apple" sorts before it. "APPLE" has no exact match and gives "A4", the first of the
  // entries that fold to the same key.
  const std::vector<std::pair<std::string, std::string>> lookups = {
      {"apple", "a1"}, {"APPLE", "A4"}, {"ЯБЛОКО", "<p>я</p>"}, {"Banana", long_article}};
  for (const auto& [query, text] : lookups) {
    auto found = dictionary.lookup(query);
    ASSERT_TRUE(found && *found) << query;
    EXPECT_EQ((*found)->text, text) << query;
  }
}

TEST_F(MdictWriterTest, AnMddReadsBackEveryResourceStreamedAcrossBlocks) {
  auto chosen = options(FileKind::Mdd);
  // With this limit the 200000-byte sound is almost 49 blocks long and the 70000-byte stream just
  // over 17, so both have to cross block boundaries.
  chosen.record_block_bytes = 4096;
  auto writer = MdictWriter::create(chosen);
  ASSERT_TRUE(writer);
  const std::string sound = pseudo_random_bytes(200000);
  // The explicit length keeps the zero bytes; without it the string would stop after "PNG".
  const std::string picture("\x89PNG\0\0\x01\xff", 8);
  ASSERT_TRUE(writer->add("\\sound\\hello.ogg", sound));
  std::string streamed = pseudo_random_bytes(70000);
  std::size_t at = 0;
  ASSERT_TRUE(writer->add_streamed(
      "\\img\\pic.png", [&](std::span<char> piece) -> vorlane_model::error::Result<std::size_t> {
        // Hands out at most 1000 bytes a call, so the 70000 bytes take at least 70 calls and a
        // short read must not be taken for the end. Once everything is handed out, n is 0.
        const std::size_t n = std::min<std::size_t>({piece.size(), streamed.size() - at, 1000});
        std::copy_n(streamed.data() + at, n, piece.data());
        at += n;
        return n;
      }));
  ASSERT_TRUE(writer->add("\\converter.css", ".a{}"));
  ASSERT_TRUE(writer->add("\\empty.bin", ""));
  ASSERT_TRUE(writer->add("\\Pic.png", picture));
  const Written written = finish(*writer);

  auto opened = quillet::mdd::MddFile::open_with_options(written.path, quillet_test::verifying());
  ASSERT_TRUE(opened) << opened.error();
  // Case folding decides the place of "\\Pic.png": it sorts as "pic", after "img" and before
  // "sound". By plain bytes the capital P would put it first.
  const std::vector<std::pair<std::string, std::string>> expected = {{"\\converter.css", ".a{}"},
                                                                     {"\\empty.bin", ""},
                                                                     {"\\img\\pic.png", streamed},
                                                                     {"\\Pic.png", picture},
                                                                     {"\\sound\\hello.ogg", sound}};
  quillet::core::iter::KeyIter keys(opened->file());
  for (std::uint64_t i = 0; i < expected.size(); ++i) {
    auto key = keys.next();
    ASSERT_TRUE(key && *key) << i;
    EXPECT_EQ((*key)->key, expected[i].first);
    // The key iterator and span_at are stepped with the same number, which checks that the key
    // order and the record order agree.
    auto span = opened->span_at(i);
    ASSERT_TRUE(span && *span) << i;
    auto bytes = quillet_testing::resource_bytes(**span);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, expected[i].second) << expected[i].first;
  }
  EXPECT_FALSE(keys.next());
  EXPECT_TRUE(vorlane_model::fs::list_folder(files_.path())->size() == 1)
      << "only the written file, no temporary file";
}

// Reading helpers for the hand check, independent of the writer and the reader.
std::uint64_t big_endian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  // The cast to an unsigned byte stops values from 0x80 up being sign-extended and flooding the
  // higher bits. Widths up to 8 fit the result; the bytes 01 02 read as 0x0102, or 258.
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

std::uint32_t zlib_adler(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string inflated(const std::string& stream, std::size_t decoded_size) {
  std::string out(decoded_size, '\0');
  // Goes in as the room available and comes back as the bytes produced. Longer content makes
  // uncompress fail, and shorter content is caught by the length check below.
  uLongf length = decoded_size;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  EXPECT_EQ(length, decoded_size);
  return out;
}

// Right for ASCII only, where the high byte of each UTF-16 unit is zero: "T" becomes 54 00.
std::string ascii_utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// A stored block at `at` of `stored` bytes: zlib type, Adler-32 of what it
// decodes to, and that content.
void expect_zlib_block(const std::string& file, std::size_t at, std::size_t stored,
                       const std::string& decoded) {
  // Stops here on a short block, since stored - 8 below is unsigned and would wrap round to a huge
  // length.
  ASSERT_GE(stored, 8u);
  EXPECT_EQ(file.substr(at, 4), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(big_endian(file, at + 4, 4), zlib_adler(decoded));
  EXPECT_EQ(inflated(file.substr(at + 8, stored - 8), decoded.size()), decoded);
}

TEST_F(MdictWriterTest, TheHeaderAndTheFirstKeyBlockAreTheBytesWorkedOutByHand) {
  auto chosen = options(FileKind::Mdx);
  chosen.title = "T";
  auto writer = MdictWriter::create(chosen);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add("b", "B"));
  // Added after "b" on purpose, so the bytes below also show that the keys are sorted.
  ASSERT_TRUE(writer->add("a", "A"));
  const std::string file = finish(*writer).bytes;

  const std::string xml =
      "<Dictionary GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" "
      "Encrypted=\"0\" Encoding=\"UTF-8\" Format=\"Html\" KeyCaseSensitive=\"No\" "
      "StripKey=\"No\" Title=\"T\" Description=\"\"/>\r\n";
  const std::string header_text = ascii_utf16le(xml) + std::string(2, '\0');
  // Fatal, because the later offsets are all counted from this length. It covers the UTF-16 text
  // and its two-byte terminator.
  ASSERT_EQ(big_endian(file, 0, 4), header_text.size());
  ASSERT_EQ(file.substr(4, header_text.size()), header_text);
  const std::size_t sum_at = 4 + header_text.size();
  const std::uint32_t header_sum = zlib_adler(header_text);
  // The header checksum is stored low byte first, unlike the other numbers in this test, which are
  // big-endian.
  EXPECT_EQ(
      file.substr(sum_at, 4),
      std::string({static_cast<char>(header_sum), static_cast<char>(header_sum >> 8),
                   static_cast<char>(header_sum >> 16), static_cast<char>(header_sum >> 24)}));

  // Keyword section: one block of two keys; the index entry is 8 + (2 + 1 +
  // 1) * 2 + 8 + 8 = 32 bytes; the block rows are (8 + 1 + 1) * 2 = 20 bytes.
  const std::size_t keyword = sum_at + 4;
  EXPECT_EQ(big_endian(file, keyword, 8), 1u);
  EXPECT_EQ(big_endian(file, keyword + 8, 8), 2u);
  EXPECT_EQ(big_endian(file, keyword + 16, 8), 32u);
  const std::size_t index_stored = big_endian(file, keyword + 24, 8);
  const std::size_t blocks_stored = big_endian(file, keyword + 32, 8);
  // The sum covers the five 8-byte numbers before it, 40 bytes in all; with its own 4 bytes the
  // index starts at keyword + 44.
  EXPECT_EQ(big_endian(file, keyword + 40, 4), zlib_adler(file.substr(keyword, 40)));
  // The literals are split because a hex escape takes in every hex digit after it: "\x01" joined
  // to "a" in one literal would read as the single byte 0x1A. The key lengths are 1, leaving out
  // the terminating zero.
  std::string index(
      "\0\0\0\0\0\0\0\x02"
      "\0\x01"
      "a\0"
      "\0\x01"
      "b\0",
      16);
  // The stored size of the key block depends on how well zlib compresses, so it is taken from the
  // file; the decoded size after it is fixed at 0x14, or 20.
  for (int i = 7; i >= 0; --i) index.push_back(static_cast<char>(blocks_stored >> (8 * i)));
  index += std::string("\0\0\0\0\0\0\0\x14", 8);
  expect_zlib_block(file, keyword + 44, index_stored, index);
  // Each row is the record's offset in the decoded record data, then the key and a zero. "b"
  // starts at 2 because "A" and its terminator fill bytes 0 and 1.
  const std::string rows(
      "\0\0\0\0\0\0\0\0"
      "a\0"
      "\0\0\0\0\0\0\0\x02"
      "b\0",
      20);
  const std::size_t block_at = keyword + 44 + index_stored;
  expect_zlib_block(file, block_at, blocks_stored, rows);

  // Record section: one block holding "A\0B\0".
  const std::size_t records = block_at + blocks_stored;
  EXPECT_EQ(big_endian(file, records, 8), 1u);
  EXPECT_EQ(big_endian(file, records + 8, 8), 2u);
  EXPECT_EQ(big_endian(file, records + 16, 8), 16u);
  const std::size_t record_stored = big_endian(file, records + 32, 8);
  // The total of the stored blocks equals the single block's own size. Four 8-byte numbers and one
  // 16-byte row put the block at records + 48.
  EXPECT_EQ(big_endian(file, records + 24, 8), record_stored);
  EXPECT_EQ(big_endian(file, records + 40, 8), 4u);
  expect_zlib_block(file, records + 48, record_stored, std::string("A\0B\0", 4));
  // Nothing may follow the last record block.
  EXPECT_EQ(file.size(), records + 48 + record_stored);
}

TEST_F(MdictWriterTest, RefusesKeysItCannotStoreAndGoesOn) {
  auto writer = MdictWriter::create(options(FileKind::Mdx));
  ASSERT_TRUE(writer);
  // A zero byte would clash with the terminator, 0xFF never occurs in UTF-8, and ED A0 80 encodes
  // the surrogate U+D800, which UTF-8 forbids. A length of 65536 is one more than the two-byte
  // length field can hold.
  const std::vector<std::string> refused = {"", std::string("a\0b", 3), "\xff", "\xed\xa0\x80",
                                            std::string(65536, 'k')};
  for (const auto& key : refused) {
    auto added = writer->add(key, "x");
    ASSERT_FALSE(added) << key.size();
    EXPECT_EQ(added.error().code, "mdict_key_invalid");
  }
  // The longest key that fits is accepted, and the count of 1 below shows that the refused keys
  // left no entry.
  EXPECT_TRUE(writer->add(std::string(65535, 'k'), "x"));
  EXPECT_EQ(writer->entries(), 1u);
  auto again =
      writer->finish([](std::string_view) -> vorlane_model::error::Result<void> { return {}; });
  EXPECT_TRUE(again);
  // The key itself is valid, so the error comes from the writer having been finished already.
  auto spent = writer->add("late", "x");
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().code, "mdict_write_failed");
}

TEST_F(MdictWriterTest, AFullDiskFailsTheWriteAndLeavesNoFileBehind) {
  // Declared outside the block so that it outlives both the writer and the scope that installs it.
  // The writer is destroyed first, while the faulty file system is still in place.
  vorlane_testing::FaultFileSystem faults;
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    auto writer = MdictWriter::create(options(FileKind::Mdd));
    ASSERT_TRUE(writer);
    // Set only after the writer exists, so that the failure falls in add and not in create.
    faults.fail_writes_after(100000);
    auto added = writer->add("\\big.bin", pseudo_random_bytes(300000));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), vorlane_model::error::AppError::from_errno(ENOSPC));
    // A failed writer stays failed: even a one-byte resource is refused, now with the writer's own
    // error instead of the disk's.
    auto spent = writer->add("\\small.bin", "x");
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error().code, "mdict_write_failed");
  }
  // Checked after the block ends, when the writer has been destroyed and has had its chance to
  // remove its scratch files.
  EXPECT_TRUE(vorlane_model::fs::list_folder(files_.path())->empty());
}

}  // namespace
