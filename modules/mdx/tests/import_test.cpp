/*
 * Builds small MDX and MDD dictionaries in memory, writes them with optional style sheets into the
 * folder of an ImportRun, imports them and checks what reached a RecordingSink. The specs from
 * mdx_spec and mdd_spec go through the mdx helper to the MDict writer, and tests change a spec
 * first when they need an odd header or damaged records. Every import gets a fresh run and a fresh
 * sink, so counts and orders belong to that import alone. Files have to be written before the run,
 * and the summary is tested for success before its fields are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "import_run.hpp"
#include "quillet_testing/mdict_writer.hpp"
#include "vorlane_mdx_import/card_text.hpp"
#include "vorlane_mdx_import/import_context.hpp"
#include "vorlane_model/crypto/sha256.hpp"

namespace vorlane_mdx_import::testing {
namespace {

using quillet::types::FileKind;
using quillet_testing::BlockKind;
using quillet_testing::Entry;
using quillet_testing::KeyText;
using quillet_testing::MdictSpec;
using vorlane_model::entry::HeadwordKind;
using vorlane_model::entry::LinkKind;

// Blocks are kept tiny, two keys and 64 record bytes, so even the six records of the first test
// need more than one key block. Tests with many entries raise both limits. A label that disagrees
// with `text` is allowed, which the refusal test uses.
MdictSpec mdx_spec(int engine = 2, KeyText text = KeyText::Utf8, const char* label = "UTF-8") {
  MdictSpec spec;
  spec.engine = engine;
  spec.generated_version = engine == 1 ? "1.2" : "2.0";
  spec.text = text;
  spec.encoding_label = label;
  spec.attributes = {{"Title", "Тестовый словарь"}, {"Description", "<b>desc</b>"}};
  spec.keys_per_block = 2;
  spec.record_block_bytes = 64;
  return spec;
}

MdictSpec mdd_spec() {
  MdictSpec spec;
  spec.kind = FileKind::Mdd;
  spec.keys_per_block = 2;
  spec.record_block_bytes = 64;
  return spec;
}

std::string mdx(const MdictSpec& spec, const std::vector<Entry>& entries) {
  return quillet_testing::build_mdict(spec, entries);
}

// Keeps the order of the entry's own list, so comparisons with the result check order as well as
// content.
std::vector<std::string> headwords(const vorlane_model::entry::ImportedEntry& entry,
                                   HeadwordKind kind) {
  std::vector<std::string> out;
  for (const auto& headword : entry.headwords) {
    if (headword.kind == kind) out.push_back(headword.text);
  }
  return out;
}

// Six records become three entries: "cat" and two separate "dog" articles. "Cat" and "kitty" are
// redirects that turn into alternate headwords, and "nothing" points at no record, so it yields a
// warning instead of an entry.
TEST(MdxImportTest, ArticlesLinksResourcesAndStyleSheetsOfAWriterMadeDictionary) {
  ImportRun run;
  run.write("dict.mdx",
            mdx(mdx_spec(), {{"cat", R"(<link rel="stylesheet" href="dict.css"><b>cat</b> a pet,)"
                                     R"( see <a href="entry://dog">dog</a>)"
                                     R"(<img src="img/cat.png"><a href="sound://cat.mp3">▶</a>)"},
                             {"Cat", "@@@LINK=cat\r\n"},
                             {"dog", "<i>dog</i> barks"},
                             {"dog", "<i>dog</i> second sense"},
                             {"kitty", "@@@LINK=Cat"},
                             {"nothing", "@@@LINK=missing"}}));
  run.write("dict.css", "b{color:red}");
  run.write("dict.mdd", mdx(mdd_spec(), {{"\\img\\cat.png", "PNG!"},
                                         {"\\cat.mp3", "ID3"},
                                         {"\\dict.css", "b{color:blue}"},
                                         {"\\extra.css", "i{}"}}));
  RecordingSink sink;
  auto summary = run.run("dict.mdx", {"dict.mdd", "dict.css"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->entries, 3U);
  // The MDD holds four keys and the loose sheet is a fifth file, but "\dict.css" occurs in both
  // and is delivered once: 4 + 1 - 1 = 4.
  EXPECT_EQ(summary->resources, 4U);
  ASSERT_EQ(sink.entries.size(), 3U);

  const auto cats = sink.articles("cat");
  ASSERT_EQ(cats.size(), 1U);
  const auto& cat = *cats.front();
  EXPECT_EQ(cat.raw_headwords, std::vector<std::string>{"cat"});
  // "kitty" links to "Cat", which itself links to "cat", so redirects are followed through a chain
  // to the final article. The "\r\n" after the target of "Cat" must not count as part of the name,
  // or both would dangle.
  EXPECT_EQ(headwords(cat, HeadwordKind::alternate), (std::vector<std::string>{"Cat", "kitty"}));
  EXPECT_EQ(cat.headwords.front().search_form, "cat");
  EXPECT_EQ(cat.display_headword, "cat");
  EXPECT_EQ(cat.source_name, "dict.mdx");
  ASSERT_EQ(cat.links.size(), 1U);
  EXPECT_EQ(cat.links[0].kind, LinkKind::entry);
  EXPECT_EQ(cat.links[0].target, "dog");
  EXPECT_EQ(cat.links[0].label, "dog");
  EXPECT_EQ(cat.resource_keys,
            (std::vector<std::string>{"\\dict.css", "\\img\\cat.png", "\\cat.mp3"}));
  ASSERT_EQ(cat.zones.size(), 1U);
  // Tags vanish without leaving a space, so "dog" and "▶" touch although a picture stands between
  // them.
  EXPECT_EQ(cat.zones[0].text, "cat a pet, see dog▶");
  EXPECT_NE(cat.html.find("<b>cat</b>"), std::string::npos);

  const auto dogs = sink.articles("dog");
  ASSERT_EQ(dogs.size(), 2U);
  // Records that share a headword are not merged, so they need distinct ids and fingerprints to be
  // told apart.
  EXPECT_NE(dogs[0]->source_id, dogs[1]->source_id);
  EXPECT_NE(dogs[0]->source_fingerprint, dogs[1]->source_fingerprint);

  // The sheet beside the MDX wins over the MDD's copy of the same key.
  EXPECT_EQ(sink.resources.at("\\dict.css"), "b{color:red}");
  EXPECT_EQ(sink.resources.at("\\img\\cat.png"), "PNG!");
  EXPECT_EQ(sink.resources.at("\\extra.css"), "i{}");
  // The loose sheet is delivered first although the run names the MDD before it. That order is how
  // its copy of the key gets ahead of the one in the MDD.
  EXPECT_EQ(sink.resource_order.front(), "\\dict.css");

  ASSERT_EQ(sink.metadata_seen.size(), 1U);
  EXPECT_EQ(sink.metadata_seen[0].title, "Тестовый словарь");
  EXPECT_EQ(sink.metadata_seen[0].description, "<b>desc</b>");
  // The dangling redirect is the only warning; the second copy of "\dict.css" is dropped silently.
  EXPECT_EQ(sink.diagnostic_codes(), std::vector<std::string>{"mdx_link_unresolved"});
  ASSERT_EQ(sink.sources.size(), 3U);
  EXPECT_EQ(sink.sources[0].path.filename(), "dict.mdx");
  EXPECT_EQ(sink.sources[1].path.filename(), "dict.mdd");
}

TEST(MdxImportTest, EveryEngineAndEncodingTheReaderKnows) {
  struct Case {
    const char* name;
    int engine;
    KeyText text;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"engine 1 UTF-8", 1, KeyText::Utf8, "UTF-8"},
      {"engine 2 UTF-8", 2, KeyText::Utf8, "UTF-8"},
      {"engine 1 UTF-16LE", 1, KeyText::Utf16Le, "UTF-16"},
      {"engine 2 UTF-16LE", 2, KeyText::Utf16Le, "UTF-16"},
      {"engine 2 GBK", 2, KeyText::Gbk, "GBK"},
      {"engine 1 GB18030", 1, KeyText::Gb18030, "GB18030"},
      {"engine 2 Big5", 2, KeyText::Big5, "BIG5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The GBK, GB18030 and Big5 cases take Chinese headwords, and the two Unicode encodings take
    // Cyrillic ones, so no case passes on ASCII keys alone.
    const bool han = c.text != KeyText::Utf8 && c.text != KeyText::Utf16Le;
    const std::string first = han ? "中文" : "кот";
    const std::string second = han ? "字典" : "пёс";
    ImportRun run;
    // The alias stands before its target in the list, so a redirect must resolve even when the
    // article comes later.
    run.write("d.mdx",
              mdx(mdx_spec(c.engine, c.text, c.label), {{first, "<p>" + first + " один</p>"},
                                                        {"alias", "@@@LINK=" + second},
                                                        {second, "<p>" + second + " два</p>"}}));
    RecordingSink sink;
    auto summary = run.run("d.mdx", {}, sink);
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_EQ(sink.entries.size(), 2U);
    EXPECT_EQ(sink.entries[0].display_headword, first);
    EXPECT_EQ(sink.entries[1].display_headword, second);
    EXPECT_EQ(headwords(sink.entries[1], HeadwordKind::alternate),
              std::vector<std::string>{"alias"});
    EXPECT_EQ(sink.entries[1].zones.at(0).text, second + " два");
  }
}

// Keys match without regard to case: "\ONE.png" in the second volume is the same key as "\one.png"
// in the first. Four stored files therefore give three resources, and the spelling of the first
// copy is the one kept.
TEST(MdxImportTest, VolumesInOrderTheFirstCopyOfAKeyWins) {
  ImportRun run;
  run.write("d.mdx", mdx(mdx_spec(), {{"a", "<img src=\"one.png\"><img src=\"two.png\">"}}));
  run.write("d.mdd", mdx(mdd_spec(), {{"\\one.png", "first volume"}, {"\\style.css", "p{}"}}));
  run.write("d.1.mdd", mdx(mdd_spec(), {{"\\ONE.png", "second volume"}, {"\\two.png", "2"}}));
  RecordingSink sink;
  auto summary = run.run("d.mdx", {"d.mdd", "d.1.mdd"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->resources, 3U);
  EXPECT_EQ(sink.resources.at("\\one.png"), "first volume");
  EXPECT_EQ(sink.resources.count("\\ONE.png"), 0U);
  EXPECT_EQ(sink.resources.at("\\two.png"), "2");
  EXPECT_EQ(sink.resources.at("\\style.css"), "p{}");
}

TEST(MdxImportTest, NoResourceIsWrittenUnderItsOwnNameAndUnsafeKeysAreSkipped) {
  ImportRun run;
  run.write("d.mdx", mdx(mdx_spec(), {{"a", "x"}}));
  run.write("d.mdd", mdx(mdd_spec(), {{"\\..\\..\\evil.sh", "#!"},
                                      {"\\c:\\x.png", "colon"},
                                      {"\\ok.png", "fine"},
                                      {"\\batch-1", "not a batch"}}));
  const auto outside = std::filesystem::temp_directory_path() / "evil.sh";
  RecordingSink sink;
  auto summary = run.run("d.mdx", {"d.mdd"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  // Of four keys, the one with ".." parts and the one with a colon are skipped with a warning
  // each. The other two arrive in the order of the volume.
  EXPECT_EQ(sink.resource_order, (std::vector<std::string>{"\\ok.png", "\\batch-1"}));
  EXPECT_EQ(sink.resources.at("\\batch-1"), "not a batch");
  const auto codes = sink.diagnostic_codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "mdx_resource_skipped"), 2);
  EXPECT_FALSE(std::filesystem::exists(outside));
  // Each copy is named by its number alone, whatever the key held.
  constexpr std::string_view kPrefix = "resource-";
  for (const std::string& file : sink.resource_files) {
    ASSERT_TRUE(file.starts_with(kPrefix)) << file;
    const std::string_view number = std::string_view(file).substr(kPrefix.size());
    // The test for emptiness is needed because all_of is true for an empty range, so a bare
    // "resource-" would pass without it.
    EXPECT_TRUE(!number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
      return c >= '0' && c <= '9';
    })) << file;
  }
}

TEST(MdxImportTest, RefusedDictionariesFailClearly) {
  struct Case {
    const char* name;
    MdictSpec spec;
    const char* code;
  };
  MdictSpec encrypted = mdx_spec();
  encrypted.attributes.push_back({"Encrypted", "1"});
  MdictSpec engine3 = mdx_spec();
  // Only the announced version changes; the spec's engine stays 2. The refusal thus has to come
  // from the version text.
  engine3.generated_version = "3.0";
  // The card and its key are plain ASCII, so the label alone is what makes this dictionary
  // unsupported.
  MdictSpec latin = mdx_spec(2, KeyText::Utf8, "ISO8859-1");
  const std::vector<Case> cases = {
      {"records sealed with a user key", encrypted, "mdx_encrypted"},
      {"engine 3", engine3, "mdx_unsupported"},
      {"Latin-1", latin, "mdx_unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportRun run;
    run.write("d.mdx", mdx(c.spec, {{"a", "x"}}));
    RecordingSink sink;
    auto summary = run.run("d.mdx", {}, sink);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().code, c.code);
    // A refusal comes before the first entry is delivered, so the sink holds no partial
    // dictionary.
    EXPECT_TRUE(sink.entries.empty());
  }
  // The loop compares codes only. This extra run pins the exact message for an encrypted
  // dictionary.
  ImportRun run;
  run.write("d.mdx", mdx(encrypted, {{"a", "x"}}));
  RecordingSink sink;
  auto summary = run.run("d.mdx", {}, sink);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message,
            "Записи словаря зашифрованы; без ключа владельца их не прочитать");
}

// Replaces every `from` in each raw record block by `to` (same length).
void patch_records(MdictSpec& spec, std::string from, std::string to) {
  spec.record_block_kind = BlockKind::Raw;
  // The strings are captured by value because the spec keeps this function after patch_records has
  // returned. Equal lengths leave the later records of the block at their old offsets.
  spec.record_block = [from, to](std::size_t, quillet_testing::StoredBlock& block) {
    // The search resumes one byte past the last hit, so it ends even if `to` equals `from`.
    for (auto at = block.payload.find(from); at != std::string::npos;
         at = block.payload.find(from, at + 1)) {
      block.payload.replace(at, from.size(), to);
    }
  };
}

TEST(MdxImportTest, HostileCardsBecomeWarningsNotAFailedImport) {
  struct Case {
    const char* name;
    MdictSpec spec;
    std::vector<Entry> entries;
    // An empty warning means the import must report none; otherwise exactly this one code is
    // expected. `kept` lists the headwords that survive, in order.
    std::string warning;
    std::vector<std::string> kept;
  };
  MdictSpec utf16 = mdx_spec(2, KeyText::Utf16Le, "UTF-16");
  // Ω is U+03A9, stored little-endian as A9 03, and D800 is stored as 00 D8. The explicit length 2
  // matters: read as a C string, the replacement would end at its leading zero byte and be empty.
  patch_records(utf16, std::string("\xA9\x03", 2), std::string("\x00\xD8", 2));  // Ω -> lone D800
  MdictSpec utf8 = mdx_spec();
  patch_records(utf8, "\xCE\xA9", "\xFF\xFE");  // Ω -> two bytes UTF-8 never uses
  // One byte over the limit. The row "a card at the limit" uses substr(1), which leaves exactly
  // kMaxCardBytes and must be accepted, so the two rows pin both sides of the boundary.
  const std::string huge(kMaxCardBytes + 1, 'x');
  // Damaged text is repaired and the card stays, while an oversized card or a blank key costs that
  // one card; its neighbour survives in each row. The NUL row passes its length, 3 + 1 + 1 + 1 + 4
  // = 10, because the literal would otherwise stop at the NUL.
  const std::vector<Case> cases = {
      {"a lone surrogate",
       utf16,
       {{"a", "<p>Ω</p>"}, {"b", "fine"}},
       "mdx_text_repaired",
       {"a", "b"}},
      {"bytes that are no UTF-8",
       utf8,
       {{"a", "<p>Ω</p>"}, {"b", "fine"}},
       "mdx_text_repaired",
       {"a", "b"}},
      {"an oversized card", mdx_spec(), {{"a", huge}, {"b", "fine"}}, "mdx_card_too_large", {"b"}},
      {"a card at the limit", mdx_spec(), {{"a", huge.substr(1)}, {"b", "fine"}}, "", {"a", "b"}},
      {"NUL bytes",
       mdx_spec(),
       {{"a", std::string("<p>x\0y</p>", 10)}, {"b", "z"}},
       "",
       {"a", "b"}},
      {"a key of blanks",
       mdx_spec(),
       {{"  ", "<p>x</p>"}, {"b", "z"}},
       "mdx_headword_empty",
       {"b"}},
      {"broken markup",
       mdx_spec(),
       {{"a", "<a href=\"entry://b\"<<p><table><td>"}, {"b", "z"}},
       "",
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportRun run;
    run.write("d.mdx", mdx(c.spec, c.entries));
    RecordingSink sink;
    auto summary = run.run("d.mdx", {}, sink);
    ASSERT_TRUE(summary) << summary.error();
    std::vector<std::string> kept;
    for (const auto& entry : sink.entries) {
      kept.push_back(entry.display_headword);
      // Checked for every row: neither the HTML nor the zone text of a delivered entry may hold a
      // NUL, though its removal gives no warning.
      EXPECT_EQ(entry.html.find('\0'), std::string::npos);
      for (const auto& zone : entry.zones) EXPECT_EQ(zone.text.find('\0'), std::string::npos);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(summary->warnings, c.warning.empty() ? 0U : 1U);
    if (!c.warning.empty()) {
      EXPECT_EQ(sink.diagnostic_codes(), std::vector<std::string>{c.warning});
    }
  }
}

// The page shows a style sheet's pictures only, so its fonts and the
// pictures of inline styles become none; the import says how many, once.
TEST(MdxImportTest, FontsAndInlinePicturesOfTheStylesAreCountedInOneWarning) {
  ImportRun run;
  // The raw strings use the delimiter ~ because the styles contain a closing bracket followed by a
  // quote, which would end an ordinary raw string early.
  run.write(
      "d.mdx",
      mdx(mdx_spec(),
          {{"a", R"~(<span style="background:url(img/a.png)">a</span>)~"},
           {"b", R"~(<b style="background-image:image-set(url(b.png) 1x, 'c.png' 2x)">b</b>)~"},
           {"c", R"~(<i style="color:red">no picture</i>)~"}}));
  run.write("d.css",
            R"~(@font-face{font-family:F;src:url(f.ttf) format("truetype"),URL("g.woff")})~"
            R"~( b{background:url(img/a.png)} @media print{@font-face{src:url(h.otf)}})~");
  run.write("d.mdd", mdx(mdd_spec(),
                         {{"\\more.css", "@font-face{src:url(k.ttf)}"}, {"\\img\\a.png", "PNG!"}}));
  RecordingSink sink;
  auto summary = run.run("d.mdx", {"d.mdd", "d.css"}, sink);
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(sink.diagnostic_codes(), std::vector<std::string>{"mdx_style_sources_dropped"});
  const auto& warning = sink.diagnostics.front();
  EXPECT_EQ(warning.message, "Шрифты и картинки стилей словаря не показываются: 6");
  EXPECT_EQ(warning.source_name, "d.mdx");
  // The warning gives a total over cards and sheets, so it names the dictionary but no line.
  EXPECT_FALSE(warning.source_line.has_value());
  EXPECT_EQ(summary->warnings, 1U);

  // The counterpart without a warning: a picture in a sheet, a font face with no source and an
  // inline style with no picture count for nothing.
  ImportRun plain;
  plain.write("p.mdx", mdx(mdx_spec(), {{"a", R"~(<i style="color:red">a</i>)~"}}));
  plain.write("p.css", "b{background:url(img/a.png)} @font-face{font-family:F}");
  RecordingSink quiet;
  ASSERT_TRUE(plain.run("p.mdx", {"p.css"}, quiet));
  EXPECT_TRUE(quiet.diagnostics.empty());
}

TEST(MdxImportTest, WarningsPastTheCapAreCountedNotDelivered) {
  // At the cap, the counted and delivered warnings agree. One more dangling redirect raises the
  // summary's count, while the sink still receives kMaxDiagnostics.
  for (const std::size_t dangling : {kMaxDiagnostics, kMaxDiagnostics + 1}) {
    SCOPED_TRACE(dangling);
    std::vector<Entry> entries = {{"a", "x"}};
    for (std::size_t i = 0; i < dangling; ++i) {
      // Starting at 100000 gives names of equal length, such as "link100000" and "link100001", so
      // their text order is also their numeric order.
      entries.push_back({"link" + std::to_string(100000 + i), "@@@LINK=missing"});
    }
    MdictSpec spec = mdx_spec();
    // Larger blocks than the helper's 2 keys and 64 bytes keep this long list from being split
    // into a great many blocks.
    spec.keys_per_block = 64;
    spec.record_block_bytes = 65536;
    ImportRun run;
    run.write("d.mdx", mdx(spec, entries));
    RecordingSink sink;
    auto summary = run.run("d.mdx", {}, sink);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->warnings, dangling);
    EXPECT_EQ(sink.diagnostics.size(), kMaxDiagnostics);
  }
}

}  // namespace
}  // namespace vorlane_mdx_import::testing
