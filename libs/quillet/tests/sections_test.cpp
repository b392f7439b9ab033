/*
 * Checks how the keyword and record sections are validated, mostly at open, by giving the writer
 * numbers that contradict each other or cross a limit. Table-driven tests pass SpecCase rows to
 * run_cases, which builds a fresh file for each row and expects either an exact error or a clean
 * open. Limit tests try the last accepted value and the first refused one. The KeyRows test skips
 * files and feeds hand-made bytes to the row decoder.
 */
#include <gtest/gtest.h>

#include "quillet/format/v1/keyword.hpp"
#include "quillet/format/v2/keyword.hpp"
#include "quillet_test_support.hpp"

namespace {

using quillet::error::Kind;
using quillet_test::expect_error;
using quillet_test::expect_sized_error;
using quillet_test::Files;
using quillet_testing::BlockKind;
using quillet_testing::KeyIndexEntry;
using quillet_testing::MdictSpec;

// Each key takes 7 bytes, and the byte counts in the expected messages below depend on that.
const auto kTen = quillet_test::numbered_entries(10);

// One change to the default spec and the error it must cause. When text is empty, kind is not
// looked at.
struct SpecCase {
  const char* name;
  std::function<void(MdictSpec&)> change;
  Kind kind;
  std::string text;  // empty: opens
};

// The base layout splits ten entries into key blocks of 4, 4 and 2 and cuts records into 50-byte
// blocks. The change runs after these settings, so a case may override them.
void run_cases(const std::vector<SpecCase>& cases,
               const std::vector<quillet_testing::Entry>& entries,
               const quillet::types::OpenOptions& options = {}) {
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    MdictSpec spec;
    spec.keys_per_block = 4;
    spec.record_block_bytes = 50;
    c.change(spec);
    auto opened = files.open(spec, entries, options);
    if (c.text.empty()) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      expect_error(opened, c.kind, c.text);
    }
  }
}

// Limits an index change to one block. Both values are captured by copy because the hook stays in
// the spec after this call has returned.
auto on_block(std::size_t wanted, std::function<void(KeyIndexEntry&)> change) {
  return [wanted, change](std::size_t block, KeyIndexEntry& entry) {
    if (block == wanted) change(entry);
  };
}

// An index row here takes 44 bytes: 8 for the entry count, 2 + 7 + 1 for each of the two keys with
// length and terminator, and 8 for each of the two sizes. Three blocks give the 132 in the second
// length message. Nine blocks pass the check against ten entries but cannot fit in 132 bytes.
TEST(KeywordSection, HeaderAndIndexFaults) {
  run_cases(
      {
          {"engine 1 with scrambled index",
           [](MdictSpec& s) {
             s.engine = 1;
             s.generated_version = "1.2";
             s.attributes = {{"Encrypted", "2"}};
           },
           Kind::Unsupported, "encrypted MDict version 1 keyword sections"},
          {"more blocks than keys", [](MdictSpec& s) { s.fields.key_block_count = 11; },
           Kind::Malformed, "keyword block count 11 exceeds entry count 10"},
          {"index too short for its blocks", [](MdictSpec& s) { s.fields.key_block_count = 9; },
           Kind::Malformed, "keyword index length 132 cannot contain 9 blocks"},
          {"stored index under 8 bytes", [](MdictSpec& s) { s.fields.key_index_stored_length = 7; },
           Kind::Malformed, "keyword index block is 7 bytes; at least 8 are required"},
          {"a block without keys",
           [](MdictSpec& s) {
             // Zero entries would also upset the total, yet the empty block is what gets reported,
             // so each block is checked before the sum is compared.
             s.key_index_entry = on_block(1, [](KeyIndexEntry& e) { e.entry_count = 0; });
           },
           Kind::Malformed, "keyword blocks must contain at least one entry"},
          {"a 7-byte block",
           [](MdictSpec& s) {
             s.key_index_entry = on_block(0, [](KeyIndexEntry& e) { e.stored_size = 7; });
           },
           Kind::Malformed, "keyword block is 7 bytes; at least 8 are required"},
          {"one trailing index byte",
           [](MdictSpec& s) {
             // The extra byte is added to the index contents, not to the stored block, so the
             // index still unpacks and the parser finds one byte left after its last row.
             s.key_index_payload = [](std::string& index) { index.push_back('\0'); };
           },
           Kind::Malformed, "keyword index has 1 trailing bytes"},
          {"key counts one short",
           [](MdictSpec& s) {
             // Block 2 holds two keys; claiming one gives 4 + 4 + 1 = 9.
             s.key_index_entry = on_block(2, [](KeyIndexEntry& e) { e.entry_count -= 1; });
           },
           Kind::Malformed, "keyword entry count mismatch: header=10, summed=9"},
          {"blocks length off by one",
           [](MdictSpec& s) {
             s.key_index_entry = on_block(2, [](KeyIndexEntry& e) { e.stored_size += 1; });
           },
           Kind::Malformed, "keyword blocks length mismatch: header=128, summed=129"},
          {"bad first-key terminator",
           [](MdictSpec& s) {
             // Skips the 8-byte entry count, the 2-byte key length and the 7 key bytes to reach
             // the terminator of the first key in block 0.
             s.key_index_payload = [](std::string& index) { index[8 + 2 + 7] = 'x'; };
           },
           Kind::Malformed, "invalid keyword block first-key terminator"},
      },
      kTen);
}

// A row needs at least 9 bytes, 8 for the record start and 1 for the key terminator, so ten
// entries need 90. The real rows take 16 bytes each, 160 in all, and the file still opens at 90:
// opening tests only whether the declared size is possible.
TEST(KeywordSection, SmallestDecodedBlockBothSides) {
  for (std::uint64_t decoded : {89u, 90u}) {
    Files files;
    MdictSpec spec;
    spec.keys_per_block = 10;
    spec.key_index_entry = on_block(0, [decoded](KeyIndexEntry& e) { e.decoded_size = decoded; });
    auto opened = files.open(spec, kTen);
    if (decoded == 90) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      expect_error(opened, Kind::Malformed,
                   "keyword block declares 10 entries in 89 decompressed bytes");
    }
  }
}

// Each key block is charged 88 bytes of descriptor memory: 10 blocks use exactly the 880 allowed,
// and 11 would need 968. One key per block makes the entry count equal the block count.
TEST(KeywordSection, DescriptorMemoryLimitBothSides) {
  quillet::types::OpenOptions options;
  options.limits.block_metadata_bytes = 880;
  for (std::size_t count : {10u, 11u}) {
    Files files;
    MdictSpec spec;
    spec.keys_per_block = 1;
    auto opened = files.open(spec, quillet_test::numbered_entries(count), options);
    if (count == 10) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      expect_sized_error(opened, Kind::LimitExceeded, "keyword_block_metadata_bytes", 968, 880);
    }
  }
}

// The wrong checksum matters only when verification is on. The error's first number is the value
// stored in the file.
TEST(KeywordSection, ChecksumOfTheKeywordHeader) {
  Files files;
  MdictSpec spec;
  spec.fields.keyword_header_checksum = 12345;
  auto lenient = files.open(spec, kTen);
  EXPECT_TRUE(lenient) << lenient.error();
  auto strict = files.open(spec, kTen, quillet_test::verifying());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, Kind::ChecksumMismatch);
  EXPECT_EQ(strict.error().text, "keyword section header");
  EXPECT_EQ(strict.error().first, 12345u);
}

// One option limits the index in both engines, but the error names it differently for each.
TEST(KeywordSection, IndexLimitsAndTruncation) {
  quillet::types::OpenOptions options;
  options.limits.key_index_bytes = 20;
  Files files;
  MdictSpec spec;
  auto limited = files.open(spec, kTen, options);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text, "key_index_decompressed_bytes");
  MdictSpec engine1;
  engine1.engine = 1;
  engine1.generated_version = "1.2";
  auto limited1 = files.open(engine1, kTen, options);
  ASSERT_FALSE(limited1);
  EXPECT_EQ(limited1.error().text, "key_index_bytes");
  MdictSpec huge;
  // 1 MiB is far more than the file holds. This open uses default options, so the small index
  // limit above cannot hide the truncation.
  huge.fields.key_index_stored_length = 1 << 20;
  auto truncated = files.open(huge, kTen);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, Kind::Truncated);
  EXPECT_EQ(truncated.error().text, "keyword index block");
}

// Builds decoded key rows by hand: an 8-byte big-endian start, the key, then a NUL. For {10, "a"}
// that gives seven zero bytes, 10, 'a' and 0.
std::vector<std::uint8_t> rows(std::initializer_list<std::pair<std::uint64_t, std::string>> list) {
  std::vector<std::uint8_t> out;
  for (const auto& [start, key] : list) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(start >> (8 * i)));
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
  }
  return out;
}

TEST(KeyRows, OrderCountsAndBounds) {
  using quillet::format::v2::keyword::decode_key_rows;
  // The rows must hold exactly 2 entries, with starts no greater than 20 record bytes.
  quillet::format::common::descriptors::KeyRowContext context{2, 20, {}};
  // Equal starts are allowed; the first record is then empty. Only a decrease is refused.
  EXPECT_TRUE(decode_key_rows(rows({{0, "a"}, {0, "b"}}), context));
  expect_error(decode_key_rows(rows({{10, "a"}, {5, "b"}}), context), Kind::Malformed,
               "record starts decrease inside key block from 10 to 5");
  // A start equal to the total is valid and marks an empty record at the very end; 21 is the first
  // value refused.
  EXPECT_TRUE(decode_key_rows(rows({{0, "a"}, {20, "b"}}), context));
  expect_error(decode_key_rows(rows({{0, "a"}, {21, "b"}}), context), Kind::Malformed,
               "record start 21 exceeds total record bytes 20");
  expect_error(decode_key_rows(rows({{0, "a"}}), context), Kind::Malformed,
               "key block entry count mismatch: expected 2, decoded 1");
  expect_error(decode_key_rows(rows({{0, "a"}, {1, "b"}, {2, "c"}}), context), Kind::Malformed,
               "key block contains data after its declared 2 entries");
  auto cut = rows({{0, "a"}, {1, "b"}});
  // Drops the final NUL, so the key "b" runs to the end of the data without a terminator.
  cut.resize(cut.size() - 1);
  expect_error(decode_key_rows(cut, context), Kind::Malformed,
               "missing terminator for key block entry key");
  // Three bytes cannot hold a record start, which needs 8.
  expect_sized_error(decode_key_rows(std::vector<std::uint8_t>{0, 0, 0}, context), Kind::Truncated,
                     "key block record offset", 8, 3);
}

TEST(RecordSection, HeaderAndIndexFaults) {
  run_cases(
      {
          {"index longer than its blocks",
           [](MdictSpec& s) {
             // Two declared blocks at 16 bytes each need 32, so 33 is one too many. With 1 MiB
             // blocks all the records fit in one real block; the count of 2 comes from the header
             // alone.
             s.fields.record_index_length = 16 * 2 + 1;
             s.record_block_bytes = 1 << 20;
             s.fields.record_block_count = 2;
           },
           Kind::Malformed, "record index length mismatch: header=33, expected=32"},
          {"a 7-byte record block",
           [](MdictSpec& s) {
             s.record_index_entry = [](std::size_t block, quillet_testing::RecordIndexEntry& e) {
               if (block == 1) e.stored_size = 7;
             };
           },
           Kind::Malformed, "record block is 7 bytes; at least 8 are required"},
          {"blocks length differs",
           [](MdictSpec& s) {
             s.record_index_entry = [](std::size_t block, quillet_testing::RecordIndexEntry& e) {
               if (block == 0) e.stored_size -= 1;
             };
           },
           Kind::Malformed, "record blocks length mismatch: header=258, summed=257"},
          {"a stored block declaring no decoded bytes",
           [](MdictSpec& s) {
             // Raw storage keeps the size predictable: 50 payload bytes and 8 bytes of block
             // header give the 58 in the message.
             s.record_block_kind = quillet_testing::BlockKind::Raw;
             s.record_index_entry = [](std::size_t block, quillet_testing::RecordIndexEntry& e) {
               if (block == 2) e.decoded_size = 0;
             };
           },
           Kind::Malformed, "record block of 58 bytes declares no decompressed bytes"},
          {"an empty 8-byte block",
           [](MdictSpec& s) {
             // The counterpart of the case before: a block that is only its 8-byte header holds no
             // payload, so declaring no decoded bytes is true and the file opens. The kind given
             // in this row is unused.
             s.record_block = [](std::size_t block, quillet_testing::StoredBlock& b) {
               if (block == 2) b = quillet_testing::make_block(quillet_testing::BlockKind::Raw, "");
             };
             s.record_index_entry = [](std::size_t block, quillet_testing::RecordIndexEntry& e) {
               if (block == 2) e.decoded_size = 0;
             };
           },
           Kind::Malformed, ""},
      },
      kTen);
  Files files;
  MdictSpec long_section;
  // The header claims 1 MiB of record blocks, more than the file has left, so the open reports
  // truncation.
  long_section.fields.record_blocks_length = 1 << 20;
  auto truncated = files.open(long_section, kTen);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, Kind::Truncated);
  EXPECT_EQ(truncated.error().text, "record block section");
}

// Measures the block count from a first open, then derives the limits from it. An index row takes
// 8 bytes in engine 1 and 16 in engine 2, so four blocks need 32 or 64 bytes: that limit passes,
// and one byte less is refused with both numbers reported.
TEST(RecordSection, LimitsBothSides) {
  for (int engine : {1, 2}) {
    SCOPED_TRACE(engine);
    Files files;
    MdictSpec spec;
    spec.engine = engine;
    spec.generated_version = engine == 1 ? "1.2" : "2.0";
    spec.record_block_bytes = 100;
    auto entries = quillet_test::numbered_entries(10);  // 4 record blocks
    auto probe = files.open(spec, entries);
    ASSERT_TRUE(probe) << probe.error();
    std::uint64_t blocks = probe->layout().record_blocks.size();
    std::uint64_t index = blocks * (engine == 1 ? 8 : 16);
    quillet::types::OpenOptions options;
    options.limits.record_index_bytes = index;
    EXPECT_TRUE(files.open(spec, entries, options));
    options.limits.record_index_bytes = index - 1;
    expect_sized_error(files.open(spec, entries, options), Kind::LimitExceeded,
                       "record_index_bytes", index, index - 1);
    options = {};
    // A record block descriptor is charged 32 bytes in either engine, so four need 128 and the
    // limit here is 127.
    options.limits.block_metadata_bytes = blocks * 32 - 1;
    expect_sized_error(files.open(spec, entries, options), Kind::LimitExceeded,
                       "record_block_metadata_bytes", blocks * 32, blocks * 32 - 1);
    options = {};
    // One byte below the record block size. The refusal comes at open, before a record is asked
    // for, and only its kind is compared.
    options.limits.decompressed_block_bytes = 99;
    auto decoded = files.open(spec, entries, options);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, Kind::LimitExceeded);
  }
}

// With no entries the index has no rows, but it is still stored as a compressed block, which must
// unpack and pass verification.
TEST(KeywordSection, EmptyEngineTwoFileWithACompressedIndex) {
  Files files;
  MdictSpec spec;
  spec.key_index_kind = BlockKind::Zlib;
  auto opened = files.open(spec, {}, quillet_test::verifying());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->layout().key_blocks.empty());
  EXPECT_EQ(opened->key_count(), 0u);
}

// A file without blocks must still answer. The empty range 0 to 0 is valid and gives no bytes, one
// byte more is out of range, and a key search finds nothing without failing.
TEST(RecordSection, EmptyEngineOneFile) {
  Files files;
  MdictSpec spec;
  spec.engine = 1;
  spec.generated_version = "1.2";
  auto opened = files.open(spec, {});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->layout().key_blocks.empty());
  EXPECT_TRUE(opened->layout().record_blocks.empty());
  EXPECT_EQ(opened->layout().record_decoded_total, 0u);
  auto empty = opened->read_record_span(0, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  expect_error(opened->read_record_span(0, 1), Kind::Malformed, "record range exceeds record data");
  auto none = opened->locate_keys("x");
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
}

}  // namespace
