// The DSL layouts and markup met in real dictionaries, a row each, with the
// articles written out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dsl_fixture.hpp"
#include "vorlane_dsl/line_reader.hpp"
#include "vorlane_dsl/text_decoder.hpp"

namespace vorlane_dsl {
namespace {

using testing::import_bytes;
using vorlane_model::entry::LinkKind;
using vorlane_model::entry::ZoneKind;

struct Zone {
  ZoneKind kind;
  std::string text;
};

// An omitted `links` or `parent` is still compared, so such a row states that the entry has no
// links and no parent. An omitted `body` is the one default that skips its check.
struct Golden {
  std::vector<std::string> headwords;
  // This is kept apart from the headwords because it need not be among them: "{to }have" is shown
  // as "to have" but found under "have".
  std::string display;
  std::vector<Zone> zones;
  std::vector<std::string> links = {};  // targets, in order
  std::string body = {};                // the body's HTML exactly, when given
  std::optional<std::string> parent = std::nullopt;
};

// The source is a whole dictionary file, and the entries must match what the import delivers in
// number and order.
struct Quirk {
  const char* name;
  std::string source;
  std::vector<Golden> entries;
};

// Text outside a tag that sets another zone is expected under this kind.
const ZoneKind kDef = ZoneKind::definition;

// Two optional parts give four headwords, the fullest first: "ab(c)d (e)" becomes "abcd e", "abd
// e", "abcd" and "abd", the last two without the blank left behind by "(e)". In the subentry row
// the tilde stands for the parent's headword, so "@ ~ b" opens "a b" with parent "1", the id of
// the first entry. The bare "@" closes it, and "v" goes back to "a", which is still delivered
// before its subentry.
const std::vector<Quirk>& quirks() {
  // Some rows show what is kept when markup gives no effect. An ftp address stays as text and adds
  // no link, an unknown tag disappears around its text, and a comment over two lines is removed
  // but still leaves "x" and "y" in separate zones. Tags closed in the wrong order are split: the
  // italic part ends with the bold one and opens again for "z".
  static const std::vector<Quirk> rows = {
      {"HeaderLines",
       "#NAME \"Словарь\"\n#INDEX_LANGUAGE \"Russian\"\nслово\n\tзначение\n",
       {{{"слово"}, "слово", {{kDef, "значение"}}, {}, "<div>значение</div>"}}},
      {"CarriageReturns", "a\r\n\tb\r\n", {{{"a"}, "a", {{kDef, "b"}}}}},
      {"CarriageReturnsAlone",
       "a\r\tb\rc\r\td\r",
       {{{"a"}, "a", {{kDef, "b"}}}, {{"c"}, "c", {{kDef, "d"}}}}},
      {"MixedLineEnds",
       "a\r\n\tb\rc\n\td",
       {{{"a"}, "a", {{kDef, "b"}}}, {{"c"}, "c", {{kDef, "d"}}}}},
      {"CommentOverLines",
       "a\n\tx {{one\nstill}} y\n\tz\n",
       {{{"a"}, "a", {{kDef, "x"}, {kDef, "y"}, {kDef, "z"}}}}},
      {"SeveralHeadwordLines", "a\nb\n\tt\n", {{{"a", "b"}, "a", {{kDef, "t"}}}}},
      {"BlanksOrTabs", "a\n   t1\n\tt2\n", {{{"a"}, "a", {{kDef, "t1"}, {kDef, "t2"}}}}},
      {"BackslashEscapes",
       "a\\[1\\] \\(b\\)\n\t\\[x\\] \\~ \\\\ \\@\n",
       {{{"a[1] (b)"}, "a[1] (b)", {{kDef, "[x] ~ \\ @"}}}}},
      {"OptionalParts",
       "ab(c)d (e)\n\tt\n",
       {{{"abcd e", "abd e", "abcd", "abd"}, "abcd e", {{kDef, "t"}}}}},
      {"UnsortedParts", "{to }have\n\tt\n", {{{"have"}, "to have", {{kDef, "t"}}}}},
      {"TildeInBody",
       "кот\n\t[ex]~ спит[/ex]\n",
       {{{"кот"}, "кот", {{ZoneKind::example, "кот спит"}}}}},
      {"Subentries",
       "a\n\tt\n\t@ ~ b\n\tu\n\t@\n\tv\nc\n\tw\n",
       {{{"a"}, "a", {{kDef, "t"}, {kDef, "v"}}},
        {{"a b"}, "a b", {{kDef, "u"}}, {}, "<div>u</div>", "1"},
        {{"c"}, "c", {{kDef, "w"}}}}},
      {"TagsAsClasses",
       "a\n\t[m2][b]B[/b][i]I[/i][u]U[/u][c red]C[/c][c]G[/c][sup]2[/sup][sub]3[/sub][/m]\n"
       "\t[p]n[/p][t]tr[/t][']о[/'][*]o[/*][lang id=1033]en[/lang]\n",
       {{{"a"},
         "a",
         {{kDef, "BIUCG23"}, {kDef, "ntrоoen"}},
         {},
         "<div class=\"dsl-indent dsl-indent-2\"><b>B</b><i>I</i>"
         "<span class=\"dsl-underline\">U</span>"
         "<span class=\"dsl-color\" style=\"--dsl-color:red\">C</span>"
         "<span class=\"dsl-color\">G</span><sup>2</sup><sub>3</sub></div>"
         "<div><abbr class=\"dsl-abbreviation\">n</abbr><span class=\"dsl-transcription\">tr</span>"
         "<span class=\"dsl-stress\">о</span><span class=\"dsl-optional\">o</span>"
         "<span class=\"dsl-lang\">en</span></div>"}}},
      {"ZonesByTag",
       "a\n\t[trn]cat[/trn] [ex]ex[/ex] [com]c[/com] [!trs]hidden[/!trs] d\n",
       {{{"a"},
         "a",
         {{ZoneKind::translation, "cat"},
          {ZoneKind::example, "ex"},
          {ZoneKind::comment, "c"},
          {kDef, "d"}}}}},
      {"Links",
       "a\n\t[ref]b[/ref] <<c>> [ref dict=\"D\"]d[/ref] [url]https://x.org/p[/url] "
       "[url]ftp://x[/url]\n",
       {{{"a"},
         "a",
         {{kDef, "b c d https://x.org/p ftp://x"}},
         {"b", "c", "d", "https://x.org/p"},
         "<div><a href=\"entry://b\">b</a> <a href=\"entry://c\">c</a> "
         "<a href=\"entry://d\" data-dsl-dictionary=\"D\">d</a> "
         "<a href=\"https://x.org/p\">https://x.org/p</a> ftp://x</div>"}}},
      {"LinkTargetParameter",
       "a\n\t[ref target=\"a\\\\[b\\\\] c\"]see[/ref]\n",
       {{{"a"},
         "a",
         {{kDef, "see"}},
         {"a[b] c"},
         "<div><a href=\"entry://a%5Bb%5D%20c\">see</a></div>"}}},
      {"UnknownTagsKeepTheirText",
       "a\n\t[foo]x[/foo] [/b]y\n",
       {{{"a"}, "a", {{kDef, "x y"}}, {}, "<div>x y</div>"}}},
      {"MisnestedTags",
       "a\n\t[b]x[i]y[/b]z[/i]\n",
       {{{"a"}, "a", {{kDef, "xyz"}}, {}, "<div><b>x<i>y</i></b><i>z</i></div>"}}},
      {"TagsOpenOverLines",
       "a\n\t[b]x\n\ty[/b] z\n",
       {{{"a"},
         "a",
         {{kDef, "x"}, {kDef, "y z"}},
         {},
         "<div><b>x</b></div><div><b>y</b> z</div>"}}},
      {"MissingMedia",
       "a\n\t[s]pic.png[/s]\n",
       {{{"a"}, "a", {}, {}, "<div><span class=\"dsl-missing-resource\">pic.png</span></div>"}}},
      {"HtmlInTextIsText",
       "<b>\n\t<script>&amp;\"\n",
       {{{"<b>"},
         "<b>",
         {{kDef, "<script>&amp;\""}},
         {},
         "<div>&lt;script&gt;&amp;amp;&quot;</div>"}}},
  };
  return rows;
}

void PrintTo(const Quirk& quirk, std::ostream* out) {
  *out << quirk.name;
}

class DslQuirkTest : public ::testing::TestWithParam<Quirk> {};

// The same checks run for each row, so a new layout needs a table entry and no code. The import
// uses the default file name and leaves the encoding to detection.
TEST_P(DslQuirkTest, GivesTheHandWrittenArticles) {
  const auto& quirk = GetParam();
  auto imported = import_bytes(quirk.source);
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  const auto& entries = imported.output.entries;
  // The counts must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(entries.size(), quirk.entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& golden = quirk.entries[i];
    std::vector<std::string> headwords;
    for (const auto& headword : entries[i].headwords) headwords.push_back(headword.text);
    EXPECT_EQ(headwords, golden.headwords);
    EXPECT_EQ(entries[i].display_headword, golden.display);
    // This is asserted, not just expected, because the loop below reads the imported zones by the
    // golden list's index.
    ASSERT_EQ(entries[i].zones.size(), golden.zones.size());
    for (std::size_t z = 0; z < golden.zones.size(); ++z) {
      EXPECT_EQ(entries[i].zones[z].kind, golden.zones[z].kind) << z;
      EXPECT_EQ(entries[i].zones[z].text, golden.zones[z].text) << z;
    }
    std::vector<std::string> links;
    for (const auto& link : entries[i].links) links.push_back(link.target);
    EXPECT_EQ(links, golden.links);
    if (!golden.body.empty()) {
      const std::string& html = entries[i].html;
      const std::string_view open = "<div class=\"dsl-body\">";
      const std::size_t start = html.find(open);
      ASSERT_NE(start, std::string::npos) << html;
      EXPECT_TRUE(html.starts_with("<article class=\"dsl-article\"><div class=\"dsl-headword\">"));
      // The comparison runs to the end of the article, so markup added after the body fails too.
      // For the body "<div>x y</div>" the remainder must be "<div>x y</div></div></article>".
      EXPECT_EQ(html.substr(start + open.size()), golden.body + "</div></article>");
    }
    EXPECT_EQ(entries[i].parent_source_id, golden.parent);
  }
}

// Registering the suite calls quirks() and copies its rows; the name of each row becomes the end
// of its test's name.
INSTANTIATE_TEST_SUITE_P(Rows, DslQuirkTest, ::testing::ValuesIn(quirks()),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte per read: past the 4,096 bytes the encoding is judged by, every
// byte is a piece of text of its own, so each CR meets what follows it only
// in the next piece.
class ByteByByteSource final : public ByteSource {
 public:
  explicit ByteByByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  vorlane_model::error::Result<std::size_t> read(std::span<char> buffer) override {
    // Zero means the end of the data to a caller. An empty buffer gives zero as well, but does not
    // move the position.
    if (position_ == bytes_.size() || buffer.empty()) return 0;
    buffer[0] = bytes_[position_++];
    // One byte is returned however large the buffer is, so callers must accept short reads and
    // cannot take one for the end.
    return 1;
  }
  // This counts the bytes handed out so far, and it equals total() once the source is used up.
  std::uint64_t position() const override { return position_; }
  std::uint64_t total() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

TEST(DslLineReaderTest, ALoneCarriageReturnEndsALineAsCrLfAndLfDo) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // A closing line end does not open a further empty line, so "a\r" is one line. In the row with
  // empty lines, "a\r\r\n\r\nb\n\n" splits after the first CR, and each CRLF then ends one empty
  // line, not two.
  const Case cases[] = {
      {"CR", "a\r\tb\rc\r\td\r", {"a", "\tb", "c", "\td"}},
      {"CRLF", "a\r\n\tb\r\n", {"a", "\tb"}},
      {"LF", "a\n\tb\n", {"a", "\tb"}},
      {"mixed, no end at the end", "a\r\n\tb\rc\n\td", {"a", "\tb", "c", "\td"}},
      {"empty lines", "a\r\r\n\r\nb\n\n", {"a", "", "", "b", ""}},
      {"CR as the last byte", "a\r", {"a"}},
  };
  // The line fills the 4,096 bytes used for judging the encoding, so the CR after it and the whole
  // case text arrive one byte at a time. With a shorter line, part of a case would come in one
  // larger piece and its CR would not be separated from the next byte.
  const std::string first_line(4096, 'p');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteByByteSource source(first_line + "\r" + c.text);
    auto stream = DecodedStream::open(source, {});
    ASSERT_TRUE(stream) << stream.error();
    LineReader reader(**stream, 1 << 20);
    std::vector<std::string> lines;
    for (;;) {
      auto line = reader.next();
      ASSERT_TRUE(line) << line.error();
      // An error and the end are distinct: the outer result reports a failure, and an empty value
      // inside a good result says that no lines are left.
      if (!*line) break;
      // Numbers start at 1 and are compared before the line is stored, so the first line is
      // checked against 0 + 1. Empty lines count too.
      EXPECT_EQ((*line)->number, lines.size() + 1);
      lines.push_back((*line)->text);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front() == first_line);  // 4,096 bytes: not printed
    // The filler line is left out, so the table lists just the lines of its own text.
    EXPECT_EQ(std::vector(lines.begin() + 1, lines.end()), c.lines);
  }
}

TEST(DslImportTest, ArticleRecordsCarryTheirSourceAndKinds) {
  auto imported = import_bytes(
      "#NAME \"Т\"\n\n\nab(c)\nx\n\t[ref dict=\"D\"]y[/ref] [url]http://e.org[/url]\n");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  const auto& entry = imported.output.entries[0];
  EXPECT_EQ(entry.source_id, "1");
  EXPECT_EQ(entry.source_name, "dict.dsl");
  EXPECT_EQ(entry.source_line, 4U);
  EXPECT_EQ(entry.raw_headwords, (std::vector<std::string>{"ab(c)", "x"}));
  ASSERT_EQ(entry.headwords.size(), 3U);
  EXPECT_EQ(entry.headwords[0].kind, vorlane_model::entry::HeadwordKind::primary);
  EXPECT_EQ(entry.headwords[1].kind, vorlane_model::entry::HeadwordKind::alternate);
  EXPECT_EQ(entry.headwords[2].text, "x");
  ASSERT_EQ(entry.links.size(), 2U);
  EXPECT_EQ(entry.links[0].kind, LinkKind::entry);
  EXPECT_EQ(entry.links[0].dictionary, std::optional<std::string>("D"));
  EXPECT_EQ(entry.links[0].link_id, "l1");
  EXPECT_EQ(entry.links[1].kind, LinkKind::external);
  EXPECT_EQ(entry.links[1].target, "http://e.org");
  // Only the length of the fingerprint is checked, so the test does not depend on how its value is
  // worked out.
  EXPECT_EQ(entry.source_fingerprint.size(), 64U);
  ASSERT_EQ(imported.output.metadata_seen.size(), 1U);
  EXPECT_EQ(imported.output.metadata_seen[0].title, "Т");
  EXPECT_EQ(imported.output.metadata_seen[0].source_encoding, "UTF-8");
}

TEST(DslImportTest, TheFileNameIsTheTitleWithoutAHeader) {
  // With no #NAME line the title comes from the file name without its ending. The name has
  // Cyrillic letters and a blank, which must come through unchanged.
  auto imported = import_bytes("a\n\tb\n", "Мой словарь.dsl");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.metadata_seen.size(), 1U);
  EXPECT_EQ(imported.output.metadata_seen[0].title, "Мой словарь");
}

TEST(DslImportTest, BodyLinesBeforeTheFirstCardAreADiagnostic) {
  // Both stray lines fall under one diagnostic, and the card after them is imported as usual.
  auto imported = import_bytes("\tstray\n\tlines\na\n\tb\n");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(imported.output.entries.size(), 1U);
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_text_without_card");
  EXPECT_EQ(imported.counts->warnings, 1U);
}

TEST(DslImportTest, ACardWhoseHeadwordIsOnlyMarkupIsSkipped) {
  // A part in braces is left out of the headword used for lookup, so "{x}" leaves nothing to find
  // the card by. The card is dropped together with its body, the diagnostic gives its line, and
  // "b" follows normally.
  auto imported = import_bytes("{x}\n\tt\nb\n\tu\n");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  EXPECT_EQ(imported.output.entries[0].display_headword, "b");
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_card_without_headword");
  EXPECT_EQ(imported.output.diagnostics[0].source_line, std::optional<std::uint64_t>(1));
}

TEST(DslImportTest, ACancelledImportStops) {
  vorlane_testing::TestFolder folder;
  testing::write_bytes(folder / "d.dsl", "a\n\tb\n");
  testing::RecordingOutput output;
  // The flag is set before the import begins, so the source is valid and cancelling is the one
  // reason for it to stop. The stop is reported as an error with its own code, not as a success
  // with fewer entries.
  output.cancel = true;
  auto result = import_dsl({folder / "d.dsl", {}, folder / "s", {}, std::nullopt}, output);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "cancelled");
}

}  // namespace
}  // namespace vorlane_dsl
