/*
 * Checks that a file's declared version picks the right layout and that the resulting sections,
 * counts and memory charges agree with one another. Version text is first tested alone and then
 * through whole files generated from an MdictSpec, whose fields can be made to contradict the
 * content. The later tests look at the opened layout, follow the memory budget until the
 * dictionary is destroyed, and damage a hand-built ValidatedLayout step by step.
 */
#include "quillet/format/layout.hpp"

#include <gtest/gtest.h>

#include "quillet/mdx/mdx_file.hpp"
#include "quillet_test_support.hpp"

namespace {

using quillet::error::Kind;
using quillet::format::declared_major_version;
using quillet_test::expect_error;
using quillet_test::Files;
using quillet_testing::MdictSpec;

TEST(EngineVersion, MajorVersionTexts) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> major;
  };
  // Each dot-separated part must be non-empty and all digits, with no sign or spaces. Leading
  // zeros are fine. 4294967295 is the largest 32-bit value, so one more is malformed rather than
  // wrapped.
  const Case cases[] = {
      {"2.0", 2},   {"2", 2},     {"1.2.3", 1}, {"02.0", 2},          {"4294967295", 4294967295u},
      {"", {}},     {"2.", {}},   {".2", {}},   {"2..0", {}},         {"2.0a", {}},
      {" 2.0", {}}, {"2.0 ", {}}, {"+2", {}},   {"4294967296.0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The caller's message comes back as the error text, which lets one parser serve both version
    // attributes.
    auto major = declared_major_version(c.text, "fault");
    if (c.major) {
      ASSERT_TRUE(major);
      EXPECT_EQ(*major, *c.major);
    } else {
      expect_error(major, Kind::Malformed, "fault");
    }
  }
}

TEST(EngineVersion, GeneratedAndRequiredRules) {
  struct Case {
    int engine;
    std::string generated;
    std::optional<std::string> required;
    Kind kind;
    std::string error;  // empty: opens
  };
  // A required version may be lower than the generated one but not higher. Order matters:
  // generated "3.0" is refused before the unreadable required "x" is looked at, and required "3.0"
  // is unsupported rather than a conflict. The kind is ignored in rows that open.
  const Case cases[] = {
      {2, "2.0", std::nullopt, Kind::Malformed, ""},
      {1, "1.2", std::nullopt, Kind::Malformed, ""},
      {2, "2.0", "1.0", Kind::Malformed, ""},
      {2, "2.0.1", std::nullopt, Kind::Malformed, ""},
      {1, "1.0", "2.0", Kind::Malformed,
       "GeneratedByEngineVersion 1 conflicts with RequiredEngineVersion"},
      {2, "3.0", "x", Kind::Unsupported, "MDict format major version other than 1 or 2"},
      {2, "2.0", "0.9", Kind::Malformed,
       "RequiredEngineVersion must have a non-zero major version"},
      {2, "2.0", "3.0", Kind::Unsupported, "required MDict engine major version other than 1 or 2"},
      {2, "2.0 ", std::nullopt, Kind::Malformed, "malformed GeneratedByEngineVersion"},
      {2, "", std::nullopt, Kind::Malformed, "malformed GeneratedByEngineVersion"},
      {2, "2.0", "", Kind::Malformed, "malformed RequiredEngineVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generated + " / " + c.required.value_or("(none)"));
    Files files;
    MdictSpec spec;
    spec.engine = c.engine;
    spec.generated_version = c.generated;
    spec.required_version = c.required;
    auto opened = files.open(spec, quillet_test::numbered_entries(3));
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error();
      // The length of this section, 16 or 44 bytes, shows which of the two layouts was really
      // used.
      EXPECT_EQ(opened->layout().sections[1].length, c.engine == 1 ? 16u : 44u);
    } else {
      expect_error(opened, c.kind, c.error);
    }
  }
}

TEST(Layout, KeyAndRecordCountsMustAgree) {
  Files files;
  MdictSpec spec;
  // Overrides only the declared count, so the file holds 10 entries while its record index claims
  // 11.
  spec.fields.record_count = 11;
  expect_error(files.open(spec, quillet_test::numbered_entries(10)), Kind::Malformed,
               "entry count mismatch between key index (10) and record index (11)");
}

TEST(Layout, ResourceKeysAreUtf16WhateverTheHeaderSays) {
  Files files;
  MdictSpec spec;
  spec.kind = quillet::types::FileKind::Mdd;
  spec.encoding_label = "GBK";
  auto opened = files.open(spec, {{"\\a.png", "PNG"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->layout().key_encoding.is_utf16());
  EXPECT_FALSE(opened->layout().record_encoding);
}

TEST(Layout, BudgetHoldsTheRetainedAmountsAndReturnsToZero) {
  Files files;
  MdictSpec spec;
  // Four keys to a block spreads the 20 entries over several blocks, so the metadata is more than
  // a single descriptor.
  spec.keys_per_block = 4;
  spec.record_block_bytes = 64;
  auto opened = files.open(spec, quillet_test::numbered_entries(20));
  ASSERT_TRUE(opened) << opened.error();
  // Kept apart from the file so that usage can still be read after the dictionary is gone.
  auto budget = opened->budget();
  // Refers into the opened file, so it must not be used after the move below.
  const auto& retained = opened->layout().retained;
  EXPECT_EQ(budget->used(), retained.header.bytes() + retained.keyword_metadata.bytes() +
                                retained.record_metadata.bytes());
  EXPECT_EQ(retained.record_metadata.bytes(), 32 * opened->layout().record_blocks.size());
  {
    // The dictionary takes over the file and its reservations. The lookup and the full iteration
    // run before the scope ends, so whatever they charged must also be returned for the budget to
    // reach zero.
    quillet::mdx::MdxFile dictionary(std::move(*opened));
    auto found = dictionary.lookup("key1005");
    ASSERT_TRUE(found && *found);
    auto iter = dictionary.entries();
    while (auto entry = iter.next()) ASSERT_TRUE(*entry);
    EXPECT_GT(budget->used(), 0u);
  }
  EXPECT_EQ(budget->used(), 0u);
}

TEST(Layout, VerifyCatchesAnInconsistentLayout) {
  quillet::format::common::descriptors::ValidatedLayout layout;
  // Seven sections of 10 bytes lie end to end. Each fault below is repaired before the next is
  // added, so that one check at a time is responsible for the error.
  for (std::size_t i = 0; i < 7; ++i) layout.sections[i] = {i * 10, 10};
  EXPECT_TRUE(layout.verify());
  layout.sections[3].start = 31;
  expect_error(layout.verify(), Kind::Malformed,
               "keyword blocks section starts at 31 but keyword index ended at 30");
  layout.sections[3].start = 30;
  // 60 plus the largest 64-bit value wraps, so the end must be checked before it is compared with
  // anything.
  layout.sections[6] = {60, ~std::uint64_t{0}};
  expect_error(layout.verify(), Kind::Malformed, "section range end overflow");
  layout.sections[6] = {60, 10};
  // The first block holds 2 entries from ordinal 0, so the second should start at 2, not 3. The
  // total of 3 is right, leaving the gap as the only fault among the keys.
  layout.key_blocks = {{"a", "b", 2, 0, 0, 8, 8}, {"c", "d", 1, 3, 0, 8, 8}};
  layout.key_entry_total = 3;
  expect_error(layout.verify(), Kind::Malformed,
               "key block starts at ordinal 3 but 2 was expected");
  layout.key_blocks[1].first_ordinal = 2;
  layout.key_entry_total = 4;
  expect_error(layout.verify(), Kind::Malformed, "key blocks cover 3 entries but 4 were declared");
  layout.key_entry_total = 3;
  // The last two numbers are decoded offset and length: 0 + 5 = 5, but the second block claims 6.
  layout.record_blocks = {{0, 8, 0, 5}, {8, 8, 6, 5}};
  expect_error(layout.verify(), Kind::Malformed, "record block starts at 6 but 5 was expected");
  layout.record_blocks[1].decoded_offset = 5;
  layout.record_decoded_total = 11;
  expect_error(layout.verify(), Kind::Malformed,
               "record blocks cover 10 bytes but 11 were declared");
  layout.record_decoded_total = 10;
  // With everything repaired the layout passes again, now with blocks present.
  EXPECT_TRUE(layout.verify());
}

}  // namespace
