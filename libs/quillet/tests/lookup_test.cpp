/*
 * Builds small dictionary and resource files with chosen layouts or deliberate damage, opens them,
 * and compares what lookups, block decodes, spans and walks return. A MdictSpec carries the layout
 * settings plus hooks that edit one block or index entry while the file bytes are built. Plain
 * lookup tests go through open_dictionary and flatten each answer with text_of. Cache tests write
 * the file first, then install a FaultFileSystem and open, so that a snapshot of its read count
 * shows whether a repeated call touched the file. Resource tests stream spans into a CountingSink,
 * which can also refuse writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet_test_support.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace {

using quillet::error::Kind;
using quillet::mdx::MdxFile;
using quillet_test::expect_error;
using quillet_test::Files;
using quillet_testing::Entry;
using quillet_testing::MdictSpec;

// Opens the built file as a container and moves it into the text reader. It uses EXPECT_TRUE since
// the ASSERT macros return without a value and so cannot be used in a function that returns one.
MdxFile open_dictionary(Files& files, const MdictSpec& spec, const std::vector<Entry>& entries,
                        const quillet::types::OpenOptions& options = {}) {
  auto opened = files.open(spec, entries, options);
  EXPECT_TRUE(opened) << opened.error();
  return MdxFile(std::move(*opened));
}

// Folds the three outcomes of a lookup into one string: the entry text, "(none)" for a search that
// worked but found nothing, or "error: " and the description. One EXPECT_EQ can then check the
// outcome, and a mismatch prints the error itself.
std::string text_of(const quillet::Result<std::optional<quillet::mdx::MdxEntry>>& found) {
  if (!found) return "error: " + found.error().describe();
  return *found ? (*found)->text : "(none)";
}

// Two keys per block put Zebra and APPLE in block 0, apple and Apple in block 1, so the variants
// lie on both sides of a block border and the keys are not sorted. "aPPle" has no exact match and
// falls to the lowest ordinal among its variants, APPLE at 1. "appl" shows that a prefix is not a
// match.
TEST(Lookup, CaseVariantsPreferTheExactKeyThenTheLowestOrdinal) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 2;
  auto dictionary = open_dictionary(
      files, spec, {{"Zebra", "z"}, {"APPLE", "upper"}, {"apple", "lower"}, {"Apple", "title"}});
  EXPECT_EQ(text_of(dictionary.lookup("apple")), "lower");
  EXPECT_EQ(text_of(dictionary.lookup("Apple")), "title");
  EXPECT_EQ(text_of(dictionary.lookup("aPPle")), "upper");
  EXPECT_EQ(text_of(dictionary.lookup("zebra")), "z");
  EXPECT_EQ(text_of(dictionary.lookup("appl")), "(none)");
}

// With the attribute set, "APPLE" finds nothing although two other spellings exist; the fallback
// to another case is off.
TEST(Lookup, CaseSensitiveKeysMatchOnlyTheirCase) {
  Files files;
  MdictSpec spec;
  spec.attributes = {{"KeyCaseSensitive", "Yes"}};
  auto dictionary = open_dictionary(files, spec, {{"Apple", "title"}, {"apple", "lower"}});
  EXPECT_EQ(text_of(dictionary.lookup("apple")), "lower");
  EXPECT_EQ(text_of(dictionary.lookup("APPLE")), "(none)");
}

// Both the stored key and the query are reduced before they are compared: "Hello, World!" loses
// its comma and exclamation mark, and "COOP" meets "co-op" once case and hyphen are ignored. The
// second dictionary lacks the attribute, so there the hyphen still counts.
TEST(Lookup, StrippedPunctuationUnderStripKey) {
  Files files;
  MdictSpec spec;
  spec.attributes = {{"StripKey", "Yes"}};
  auto dictionary =
      open_dictionary(files, spec, {{"Hello, World!", "greeting"}, {"co-op", "shop"}});
  EXPECT_EQ(text_of(dictionary.lookup("hello world")), "greeting");
  EXPECT_EQ(text_of(dictionary.lookup("COOP")), "shop");
  MdictSpec plain;
  auto unstripped = open_dictionary(files, plain, {{"co-op", "shop"}});
  EXPECT_EQ(text_of(unstripped.lookup("coop")), "(none)");
}

// The explicit lengths 6 and 1 keep the NULs in the strings; built from the bare literals they
// would stop at the first NUL. A record of one NUL becomes empty text and still counts as found,
// so the answer is "" and not "(none)".
TEST(Lookup, TrailingNulsAreRemoved) {
  Files files;
  MdictSpec spec;
  spec.text = quillet_testing::KeyText::Utf16Le;
  spec.encoding_label = "UTF-16";
  auto dictionary = open_dictionary(
      files, spec, {{"a", std::string("text\0\0", 6)}, {"b", std::string("\0", 1)}});
  EXPECT_EQ(text_of(dictionary.lookup("a")), "text");
  EXPECT_EQ(text_of(dictionary.lookup("b")), "");
}

// Blocks of 7 bytes force the 13-byte "first article" to be joined from at least two blocks. Two
// keys per block leave "three", ordinal 2, alone in the second key block.
TEST(Lookup, EntriesSpanningRecordBlocksAndTheLastKey) {
  Files files;
  MdictSpec spec;
  spec.record_block_bytes = 7;
  spec.keys_per_block = 2;
  std::vector<Entry> entries = {
      {"one", "first article"}, {"two", "second, longer article"}, {"three", "end"}};
  auto dictionary = open_dictionary(files, spec, entries);
  for (const Entry& entry : entries) EXPECT_EQ(text_of(dictionary.lookup(entry.key)), entry.value);
  auto hit = dictionary.file().key_entry_at_ordinal(2);
  ASSERT_TRUE(hit && *hit);
  auto record = dictionary.file().record_descriptor_from_hit(**hit);
  ASSERT_TRUE(record);
  // A record ends where the next key's record starts. The last key has no successor, so its end
  // must come from the total decoded size.
  EXPECT_EQ(record->end, dictionary.file().layout().record_decoded_total);
  // An ordinal one past the last key is a successful answer with no entry, not an error.
  auto beyond = dictionary.file().key_entry_at_ordinal(3);
  ASSERT_TRUE(beyond);
  EXPECT_FALSE(*beyond);
}

// Starts must not decrease from one key block to the next, a rule that block 1 cannot break on its
// own: its rows are in order, and only the comparison with the last row of block 0 shows the drop.
TEST(Lookup, DecreasingStartsAcrossKeyBlocksFailEverywhere) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 2;
  spec.key_block_payload = [](std::size_t block, std::string& rows) {
    // The first 8 bytes of a key block are the record start of its first row, so this sets that
    // start to 0.
    if (block == 1) rows.replace(0, 8, std::string(8, '\0'));
  };
  auto dictionary = open_dictionary(files, spec, quillet_test::numbered_entries(4));
  auto first = dictionary.file().decode_key_block(0);
  ASSERT_TRUE(first);
  const std::string text = "record starts decrease across key blocks from " +
                           std::to_string((*first)->rows.back().record_start) + " to 0";
  expect_error(dictionary.file().decode_key_block(1), Kind::Malformed, text);
  // key1000 sits in the intact block 0, yet its lookup fails too, because a lookup relies on the
  // keys of the whole file.
  expect_error(dictionary.lookup("key1000"), Kind::Malformed, text);
}

// The key index repeats the first and last key of each block, and decoding compares them with the
// real rows. The replacement key keeps its length, so the index still parses and only the
// comparison can fail. Block 0 is untouched and must still decode.
TEST(Lookup, SummaryKeysMustMatchTheDecodedBlock) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 3;
  spec.key_index_entry = [](std::size_t block, quillet_testing::KeyIndexEntry& entry) {
    if (block == 1) entry.last_key = std::string(entry.last_key.size(), 'q');
  };
  auto dictionary = open_dictionary(files, spec, quillet_test::numbered_entries(6));
  EXPECT_TRUE(dictionary.file().decode_key_block(0));
  expect_error(dictionary.file().decode_key_block(1), Kind::Malformed,
               "keyword block summaries do not match decoded boundary keys");
  // Summary keys compare after normalisation, so a case difference passes.
  MdictSpec cased;
  cased.key_index_entry = [](std::size_t, quillet_testing::KeyIndexEntry& entry) {
    entry.first_key[0] = 'K';
  };
  auto tolerant = open_dictionary(files, cased, quillet_test::numbered_entries(6));
  EXPECT_TRUE(tolerant.file().decode_key_block(0));
}

// Reads are counted through the file-system seam, so a test can tell an
// answer from the cache from one that read the file.
TEST(Caches, KeptFailuresAnswerWithoutAReadAndIoFailuresAreRetried) {
  Files files;
  MdictSpec spec;
  spec.record_block_bytes = 64;
  // Flipping one bit of the stored checksum makes a mismatch certain while the payload stays
  // intact. The open below turns verification on so that the mismatch is reported.
  spec.record_block = [](std::size_t block, quillet_testing::StoredBlock& stored) {
    if (block == 1) stored.checksum ^= 1;
  };
  std::string path =
      files.write(quillet_testing::build_mdict(spec, quillet_test::numbered_entries(8)));
  vorlane_testing::FaultFileSystem faults;
  // Installed before the open, so that the reads made through this file are counted. The
  // FaultFileSystem is declared first and therefore outlives the scope that refers to it.
  vorlane_model::fs::ScopedFileSystem installed(faults);
  auto opened = quillet::core::MdictFile::open(path, spec.kind, quillet_test::verifying());
  ASSERT_TRUE(opened) << opened.error();
  const auto& file = *opened;
  auto bad = file.decode_record_block(1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::ChecksumMismatch);
  // Snapshot after the first failure. The second decode must give an equal error and leave the
  // count unchanged, which shows that the failure was kept.
  std::size_t reads = faults.calls(vorlane_model::fs::FsCall::read);
  EXPECT_EQ(file.decode_record_block(1).error(), bad.error());
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::read), reads);

  // Makes the next read fail with EIO, although the open has already made reads. An I/O failure
  // may pass, so it must not be kept: the same decode succeeds on the retry.
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::read);
  auto failed = file.decode_record_block(0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Io);
  auto retried = file.decode_record_block(0);
  ASSERT_TRUE(retried) << retried.error();
  reads = faults.calls(vorlane_model::fs::FsCall::read);
  auto cached = file.decode_record_block(0);
  ASSERT_TRUE(cached);
  // Equal pointers show that the cache hands out the same decoded block, not a second copy with
  // equal bytes.
  EXPECT_EQ(cached->get(), retried->get());
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::read), reads);
}

// The first span read may touch the file to decode its block. The repeat must return the same
// bytes with no further read, so the count is taken between the two.
TEST(Caches, ASpanInsideOneBlockDecodesItOnce) {
  Files files;
  MdictSpec spec;
  std::string path =
      files.write(quillet_testing::build_mdict(spec, quillet_test::numbered_entries(8)));
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  auto opened = quillet::core::MdictFile::open(path, spec.kind, {});
  ASSERT_TRUE(opened);
  auto first = opened->read_record_span(3, 20);
  ASSERT_TRUE(first);
  std::size_t reads = faults.calls(vorlane_model::fs::FsCall::read);
  auto second = opened->read_record_span(3, 20);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::read), reads);
}

TEST(Caches, KeyBlockFailuresAreKeptToo) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 2;
  // Only the stored tag of block 1 changes. The open still succeeds, since the tag is not looked
  // at until that block is decoded.
  spec.key_block = [](std::size_t block, quillet_testing::StoredBlock& stored) {
    if (block == 1) stored.tag = {9, 0, 0, 0};
  };
  std::string path =
      files.write(quillet_testing::build_mdict(spec, quillet_test::numbered_entries(6)));
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  auto opened = quillet::core::MdictFile::open(path, spec.kind, {});
  ASSERT_TRUE(opened);
  expect_error(opened->decode_key_block(1), Kind::Malformed,
               "unknown compression tag: [9, 0, 0, 0]");
  std::size_t reads = faults.calls(vorlane_model::fs::FsCall::read);
  expect_error(opened->decode_key_block(1), Kind::Malformed,
               "unknown compression tag: [9, 0, 0, 0]");
  EXPECT_EQ(faults.calls(vorlane_model::fs::FsCall::read), reads);
  // The failure of block 1 becomes the failure of block 2, which needs it.
  expect_error(opened->decode_key_block(2), Kind::Malformed,
               "unknown compression tag: [9, 0, 0, 0]");
}

// Collects the bytes it is given and counts the calls. The count rises before the failure check,
// so a refused write is counted too, and a test can see that copying stopped after the first
// refusal.
struct CountingSink : quillet::core::records::ByteSink {
  std::string received;
  int writes = 0;
  bool fail = false;
  vorlane_model::error::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
    ++writes;
    if (fail) return vorlane_model::error::fail("io_error", "sink refused");
    received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
};

// Gives a resource file with a chosen record block size, small enough in these tests that a
// resource fills or crosses blocks.
MdictSpec resources_in_blocks_of(std::size_t record_block_bytes) {
  MdictSpec spec;
  spec.kind = quillet::types::FileKind::Mdd;
  spec.record_block_bytes = record_block_bytes;
  return spec;
}

// Returns the result unchecked so that a test can expect either a refusal or an open file.
// Checksums are verified.
quillet::Result<quillet::mdd::MddFile> open_verifying(Files& files, const MdictSpec& spec,
                                                      const std::vector<Entry>& entries) {
  return quillet::mdd::MddFile::open_with_options(
      files.write(quillet_testing::build_mdict(spec, entries)), quillet_test::verifying());
}

// The 45-byte resource starts at 0 because the resource before it is empty; with 10-byte blocks it
// covers blocks 0 to 4 and so reaches the sink in more than one write. An empty resource succeeds
// with no write at all.
TEST(Resources, SpansStreamIntoASinkAndKeepTheFileOpen) {
  Files files;
  MdictSpec spec = resources_in_blocks_of(10);
  std::string big(45, 'b');
  std::vector<Entry> entries = {{"\\empty.css", ""}, {"\\img\\a.png", big}, {"\\z.txt", "zz"}};
  std::string path = files.write(quillet_testing::build_mdict(spec, entries));
  auto mdd = quillet::mdd::MddFile::open_with_options(path, {});
  ASSERT_TRUE(mdd) << mdd.error();
  auto empty = mdd->span_at(0);
  ASSERT_TRUE(empty && *empty);
  CountingSink none;
  EXPECT_EQ((*empty)->copy_to(none), 0u);
  EXPECT_EQ(none.writes, 0);
  auto span = mdd->span_at(1);
  ASSERT_TRUE(span && *span);
  EXPECT_EQ((*span)->key(), "\\img\\a.png");
  auto past = mdd->span_at(3);
  ASSERT_TRUE(past);
  EXPECT_FALSE(*past);
  // Moved out so that the span no longer depends on the result it came from. Replacing mdd below
  // destroys the MddFile, and the span must still be able to read.
  quillet::mdd::MddResourceSpan kept = std::move(**span);
  // Fetched while mdd is still open; the last check needs the budget after the file is gone.
  auto budget = mdd->file().budget();
  mdd =
      quillet::Result<quillet::mdd::MddFile>(std::unexpected(quillet::Error::malformed("dropped")));
  CountingSink sink;
  auto copied = kept.copy_to(sink);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, big.size());
  EXPECT_EQ(sink.received, big);
  EXPECT_GT(sink.writes, 1);
  CountingSink failing;
  failing.fail = true;
  auto refused = kept.copy_to(failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Io);
  // The sink's own message must survive the change into a Kind::Io error.
  EXPECT_EQ(refused.error().io->message, "sink refused");
  EXPECT_EQ(failing.writes, 1);
  // Both remaining spans have to go before the budget can be checked: kept, and the one in empty,
  // which came from the same file. With the last holder gone, cached blocks must have given their
  // bytes back, leaving 0 used.
  kept = quillet::mdd::MddResourceSpan("", 0, nullptr, 0, 0);
  empty = std::optional<quillet::mdd::MddResourceSpan>();
  EXPECT_EQ(budget->used(), 0u);
}

// A block that declares no decoded bytes is never read by any span, so its
// stored bytes would go unchecked while every later resource shifted onto its
// neighbour's bytes.
TEST(Resources, ABlockThatStoresBytesButDeclaresNoneIsRefused) {
  Files files;
  MdictSpec spec = resources_in_blocks_of(10);
  // Each resource fills one 10-byte block. With block 0 counted as 0 bytes, offsets 0 to 10 would
  // fall in block 1, and "\\a.css" would return the b's.
  spec.record_index_entry = [](std::size_t block, quillet_testing::RecordIndexEntry& entry) {
    if (block == 0) entry.decoded_size = 0;
  };
  std::vector<Entry> entries = {{"\\a.css", std::string(10, 'a')},
                                {"\\b.png", std::string(10, 'b')},
                                {"\\c.txt", std::string(10, 'c')},
                                {"\\d.txt", std::string(10, 'd')}};
  expect_error(open_verifying(files, spec, entries), Kind::Malformed,
               "record block of 19 bytes declares no decompressed bytes");
}

// The first resource's record starts where the second's does, so no span
// reads the first record block, whose checksum is wrong.
TEST(Resources, TheBlockWalkChecksBytesThatNoResourceCovers) {
  Files files;
  MdictSpec spec = resources_in_blocks_of(10);
  spec.key_block_payload = [](std::size_t block, std::string& rows) {
    // Byte 7 is the lowest byte of the first row's 8-byte big-endian start, so that start changes
    // from 0 to 10. The first resource becomes the empty range 10 to 10, and the second keeps 10
    // to 25.
    if (block == 0) rows[7] = 10;
  };
  spec.record_block = [](std::size_t block, quillet_testing::StoredBlock& stored) {
    if (block == 0) stored.checksum ^= 1;
  };
  std::vector<Entry> entries = {{"\\a", std::string(10, 'a')}, {"\\b", std::string(15, 'b')}};
  auto mdd = open_verifying(files, spec, entries);
  ASSERT_TRUE(mdd) << mdd.error();
  for (std::uint64_t ordinal : {0, 1}) {
    auto span = mdd->span_at(ordinal);
    ASSERT_TRUE(span && *span);
    CountingSink sink;
    EXPECT_TRUE((*span)->copy_to(sink)) << ordinal;
  }
  // The walk decodes blocks by position and not through resources, so it meets the bad checksum in
  // block 0 at once. After reporting an error it ends; the next call returns nothing.
  quillet::core::iter::RecordBlockWalk walk(mdd->file());
  auto first = walk.next();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error().kind, Kind::ChecksumMismatch);
  EXPECT_EQ(first->error().text, "record block");
  EXPECT_FALSE(walk.next());
  // Clears only the checksum damage; the shifted start stays. The 25 bytes then make three good
  // blocks, of 10, 10 and 5 bytes.
  spec.record_block = nullptr;
  auto sound = open_verifying(files, spec, entries);
  ASSERT_TRUE(sound) << sound.error();
  quillet::core::iter::RecordBlockWalk sound_walk(sound->file());
  std::vector<std::size_t> walked;
  while (auto block = sound_walk.next()) {
    ASSERT_TRUE(*block) << block->error();
    walked.push_back(**block);
  }
  EXPECT_EQ(walked, (std::vector<std::size_t>{0, 1, 2}));
}

// Wraps a resource container in the text reader to reach its refusal. The last two numbers given
// to read_entry are start and end, and 1 to 0 reports the inverted range instead of the text
// error, so the range is checked first.
TEST(Resources, RecordsOfAResourceFileAreNotText) {
  Files files;
  MdictSpec spec;
  spec.kind = quillet::types::FileKind::Mdd;
  auto opened = files.open(spec, {{"\\a", "x"}});
  ASSERT_TRUE(opened);
  MdxFile as_dictionary(std::move(*opened));
  expect_error(as_dictionary.read_entry({"\\a", 0, 0, 1}), Kind::Malformed,
               "container records are not text");
  expect_error(as_dictionary.read_entry({"\\a", 0, 1, 0}), Kind::Malformed,
               "record range is inverted");
  // The stored key is "\\a" and the query "/a": in a resource file the two separators count as
  // equal.
  auto lookup = as_dictionary.file().locate_keys("/a");
  ASSERT_TRUE(lookup && *lookup) << "resource keys compare as paths";
}

// The limit is inclusive: a 100-byte record passes at 100 and is refused at 99. The refusal comes
// from the lookup; the file itself opens.
TEST(Lookup, MaterializedRecordLimitBothSides) {
  Files files;
  MdictSpec spec;
  std::vector<Entry> entries = {{"a", std::string(100, 'x')}};
  quillet::types::OpenOptions options;
  options.limits.materialized_record_bytes = 100;
  auto fits = open_dictionary(files, spec, entries, options);
  EXPECT_EQ(text_of(fits.lookup("a")).size(), 100u);
  options.limits.materialized_record_bytes = 99;
  auto too_big = open_dictionary(files, spec, entries, options);
  auto refused = too_big.lookup("a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::LimitExceeded);
  EXPECT_EQ(refused.error().text, "materialized_record_bytes");
}

// The locator covers every key, so five keys exceed a limit of 4 whichever key is asked for. The
// file opens all the same, and the first lookup reports the error. A limit of 5 is just enough.
TEST(Lookup, LocatorLimits) {
  Files files;
  MdictSpec spec;
  auto entries = quillet_test::numbered_entries(5);
  quillet::types::OpenOptions options;
  options.limits.locator_entries = 4;
  auto few = open_dictionary(files, spec, entries, options);
  auto refused = few.lookup("key1000");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "locator_entries");
  // A kept failure is replayed; the locator is not built again.
  EXPECT_EQ(few.lookup("key1001").error(), refused.error());
  options.limits.locator_entries = 5;
  auto enough = open_dictionary(files, spec, entries, options);
  EXPECT_EQ(text_of(enough.lookup("key1000")), entries[0].value);
}

}  // namespace

namespace {

// Threads share one file: the caches serialise their decodes, and every
// thread reads the same answers.
TEST(Lookup, ThreadsShareOneFile) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 5;
  spec.record_block_bytes = 64;
  auto entries = quillet_test::numbered_entries(60);
  auto dictionary = open_dictionary(files, spec, entries);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // 7 and 60 share no factor, so each thread visits all 60 entries once, in a scattered
        // order. The offset t * 13 starts the threads at 0, 13, 26 and 39, so they ask for
        // different blocks at the same time.
        const auto& entry = entries[(i * 7 + static_cast<std::size_t>(t) * 13) % entries.size()];
        auto found = dictionary.lookup(entry.key);
        // Threads only count mismatches, in an atomic since they share it; the one assertion runs
        // after the joins, which also keep the captured locals alive for long enough.
        if (!found || !*found || (*found)->text != entry.value) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
