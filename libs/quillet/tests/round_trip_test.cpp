/*
 * Writes files in many format variants and checks that reading returns the same entries. Each
 * variant fills a MdictSpec, the file is opened with checksums verified, and its entries are then
 * read in order by iterator and fetched again by key. A second test runs KeyIter over the keys
 * alone.
 */
#include <gtest/gtest.h>

#include "quillet/core/iter.hpp"
#include "quillet/mdd/mdd_file.hpp"
#include "quillet/mdx/mdx_file.hpp"
#include "quillet_test_support.hpp"

namespace {

using quillet::mdx::MdxEntry;
using quillet::mdx::MdxFile;
using quillet_test::Files;
using quillet_testing::BlockKind;
using quillet_testing::Entry;
using quillet_testing::KeyText;
using quillet_testing::MdictSpec;

// One row of the format table. The field text picks the encoding the writer uses, while label is
// the name the file declares; the two may differ, as in Gbk text under the label GB2312.
struct Variant {
  const char* name;
  int engine;
  KeyText text;
  const char* label;
  BlockKind blocks;
  bool terminators;
  bool scramble;
};

// Adds one non-ASCII entry after 40 plain ones. The text must exist in the chosen encoding:
// traditional characters for Big5, simplified ones for the GB encodings, and accented Latin with
// Cyrillic for the Unicode forms.
std::vector<Entry> sample_entries(KeyText text) {
  std::vector<Entry> entries = quillet_test::numbered_entries(40);
  if (text == KeyText::Big5) {
    entries.push_back({"中文", "繁體中文的文章"});
  } else if (text != KeyText::Utf8 && text != KeyText::Utf16Le) {
    entries.push_back({"中文", "简体中文的文章"});
  } else {
    entries.push_back({"Ünïcödé", "статья по-русски"});
  }
  return entries;
}

// Every engine, key encoding, block kind and key index form reads back what
// the writer wrote: all entries in order, each found by its key, with entries
// spanning record blocks and several key blocks.
TEST(RoundTrip, EveryVariantReadsBackItsEntries) {
  const Variant variants[] = {
      {"engine 2 utf-8 zlib", 2, KeyText::Utf8, "UTF-8", BlockKind::Zlib, true, false},
      {"engine 2 utf-8 raw", 2, KeyText::Utf8, "UTF-8", BlockKind::Raw, true, false},
      {"engine 2 no terminators", 2, KeyText::Utf8, "UTF-8", BlockKind::Zlib, false, false},
      {"engine 2 scrambled", 2, KeyText::Utf8, "UTF-8", BlockKind::Zlib, true, true},
      {"engine 2 utf-16", 2, KeyText::Utf16Le, "UTF-16", BlockKind::Zlib, true, false},
      {"engine 2 utf-16 no terminators", 2, KeyText::Utf16Le, "UTF-16", BlockKind::Raw, false,
       true},
      {"engine 2 gbk", 2, KeyText::Gbk, "GBK", BlockKind::Zlib, true, false},
      {"engine 2 gb18030", 2, KeyText::Gb18030, "GB18030", BlockKind::Zlib, true, false},
      {"engine 2 big5", 2, KeyText::Big5, "Big5", BlockKind::Zlib, true, false},
      {"engine 1 utf-8", 1, KeyText::Utf8, "UTF-8", BlockKind::Zlib, true, false},
      {"engine 1 utf-16 raw", 1, KeyText::Utf16Le, "UTF-16LE", BlockKind::Raw, true, false},
      {"engine 1 gbk", 1, KeyText::Gbk, "GB2312", BlockKind::Raw, true, false},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    Files files;
    MdictSpec spec;
    spec.engine = variant.engine;
    spec.generated_version = variant.engine == 1 ? "1.2" : "2.0";
    spec.text = variant.text;
    spec.encoding_label = variant.label;
    spec.key_index_kind = spec.key_block_kind = spec.record_block_kind = variant.blocks;
    spec.key_terminators = variant.terminators;
    spec.scramble_key_index = variant.scramble;
    // 41 entries at 7 per block make six key blocks, the last holding 6.
    spec.keys_per_block = 7;
    spec.record_block_bytes = 100;
    auto entries = sample_entries(variant.text);
    auto opened = files.open(spec, entries, quillet_test::verifying());
    ASSERT_TRUE(opened) << opened.error();
    MdxFile dictionary(std::move(*opened));
    auto iter = dictionary.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto entry = iter.next();
      // The outer value is empty at the end of the entries; the inner one is false on an error.
      // The message tells the two apart.
      ASSERT_TRUE(entry && *entry) << i << (entry ? (*entry).error().describe() : "end");
      EXPECT_EQ(**entry, (MdxEntry{entries[i].key, i, entries[i].value}));
    }
    EXPECT_FALSE(iter.next());
    // Steps of 5 from 0 end at 40, so the non-ASCII entry is among those looked up.
    for (std::size_t i = 0; i < entries.size(); i += 5) {
      auto found = dictionary.lookup(entries[i].key);
      ASSERT_TRUE(found && *found) << entries[i].key;
      EXPECT_EQ((*found)->text, entries[i].value);
    }
    auto missing = dictionary.lookup("absent");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
  }
}

// Ten keys in blocks of three leave a single key in the last block, so the iterator crosses three
// block borders and must then report the end.
TEST(RoundTrip, KeyIterYieldsEveryKeyWithItsOrdinal) {
  Files files;
  MdictSpec spec;
  spec.keys_per_block = 3;
  auto entries = quillet_test::numbered_entries(10);
  auto opened = files.open(spec, entries);
  ASSERT_TRUE(opened) << opened.error();
  quillet::core::iter::KeyIter keys(*opened);
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    auto key = keys.next();
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, (quillet::types::KeyEntry{entries[i].key, i}));
  }
  EXPECT_FALSE(keys.next());
}

}  // namespace
