/*
 * Pins down the conversion of article HTML to DSL markup. One table drives the main test: each
 * case gives the HTML, the expected DSL and the archive's file names, and a single loop runs
 * article_dsl() over them. The archive matters for media, since a picture or sound is written only
 * when its name resolves there. Separate tests cover extreme nesting, the decoding of references
 * and percent escapes, and the error built from a parser message.
 */
#include "vorlane_desktop/dsl_export/article_dsl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlane_desktop::dsl_export {
namespace {

// The name labels the case in failure output; expected is compared byte for byte, line breaks
// included.
struct Case {
  const char* name;
  std::string html;
  std::string expected;
  // The default suits cases without media. When nothing here matches, a picture gives no output
  // and a sound link just its text, as "none.wav" leaves "play".
  std::vector<std::string> archive = {};
};

// Builds nesting too deep to write out: 200 opening spans in the table, 100000 pairs of tags in
// the test further down.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A paragraph, list item, heading or quote writes a line break on each side of its content, and br
// and hr write both around nothing. So "<p>a</p><br>" gives a break, the letter, then three
// breaks. A cell ends in a blank instead. Escaping depends on the place: in text a bracket takes
// one backslash, but inside a quoted target it takes two while a quote takes one. Literals are
// split after some \x escapes because a following b would be read as another hex digit.
const std::vector<Case>& cases() {
  // Built once, on the first call, so the returned reference stays valid.
  static const std::vector<Case> list = {
      // Formatting by name, then by the first mapped class.
      {"strong", "<strong>x</strong>", "[b]x[/b]"},
      {"first mapped class", R"(<span class="dsl-comment dsl-example">t</span>)", "[com]t[/com]"},
      {"name before class", R"(<em class="dsl-comment">t</em>)", "[i]t[/i]"},
      {"unmapped class first", R"(<span class="other dsl-translation">t</span>)", "[trn]t[/trn]"},
      {"unknown class", R"(<span class="other">t</span>)", "t"},
      {"strike", "<s>a</s><strike>b</strike>", "[-]a[/-][-]b[/-]"},
      {"small tags", "<u>u</u><sub>1</sub><sup>2</sup><abbr>ab</abbr>",
       "[u]u[/u][sub]1[/sub][sup]2[/sup][p]ab[/p]"},
      {"classes",
       R"(<i class="dsl-underline"></i><q class="dsl-underline">u</q>)"
       R"(<q class="dsl-transcription">t</q>)",
       "[i][/i][u]u[/u][t]t[/t]"},
      // Nesting and the parser's repair of broken markup.
      {"nested", "<b><i>x</i></b>", "[b][i]x[/i][/b]"},
      {"unclosed", "<b>x", "[b]x[/b]"},
      {"misnested", "<b><i>x</b>y</i>", "[b][i]x[/i][/b][i]y[/i]"},
      {"link outside formatting", R"(<a class="dsl-comment" href="entry://w">t</a>)",
       R"([ref target="w"][com]t[/com][/ref])"},
      // Blocks, breaks and cells.
      {"paragraph and break", "<p>a</p><br>", "\na\n\n\n"},
      {"cells", "<table><tr><td>a</td><th>b</th></tr></table>", "\na b \n"},
      {"list and rule", "<ul><li>x</li></ul><hr>", "\nx\n\n\n"},
      {"heading and quote", "<h3>h</h3><blockquote>q</blockquote>", "\nh\n\nq\n"},
      // Text, escaping and character references.
      {"reference and brackets", "1 &lt; 2 [x]", R"(1 \< 2 \[x\])"},
      {"every special character", "#()&lt;&gt;@[]\\{}~", R"(\#\(\)\<\>\@\[\]\\\{\}\~)"},
      {"reference decoded once", "&amp;lt;", "&lt;"},
      {"comment", "a<!-- c -->b", "ab"},
      {"blanks kept", "a  b", "a  b"},
      {"text not UTF-8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"Cyrillic", "<b>слово</b>", "[b]слово[/b]"},
      // Removed elements.
      {"script", "<script>bad()</script>ok", "ok"},
      {"style", "<style>p{}</style>ok", "ok"},
      {"template", "<template><b>t</b></template>ok", "ok"},
      {"headword class", R"(<span class="dsl-headword">h<b>x</b></span>ok)", "ok"},
      {"removed block keeps its breaks", R"(<div class="dsl-headword">h</div>ok)", "\n\nok"},
      {"head with its title", "<head><title>T</title></head>body", "body"},
      {"head with attributes and text", "<HEAD lang=x>h<b>b</b></HEAD >ok", "ok"},
      {"head end tag in a comment or raw text",
       "<head><!-- </head> --><title></head></title><script>'</head>'</script></head>ok", "ok"},
      {"head never closed", "a<head><b>x</b>", "a"},
      {"header is not head", "<header>h</header>", "h"},
      {"title outside a head kept", "<title>T</title>body", "Tbody"},
      // Entry links.
      {"entry link with fragment and dictionary",
       R"(<a href="entry://word#sense" data-dsl-dictionary="D">text</a>)",
       R"([ref target="word" dict="D"]text[/ref])"},
      {"entry link percent-encoded", R"(<a href="entry://%D1%81%D0%BB%D0%BE%D0%B2%D0%BE">x</a>)",
       R"([ref target="слово"]x[/ref])"},
      {"entry link empty", R"(<a href="entry://">keep</a>)", "keep"},
      {"entry link only a fragment", R"(<a href="entry://#f">keep</a>)", "keep"},
      {"entry link escaped", R"(<a href='entry://a"[b]' data-dsl-dictionary='D"\'>x</a>)",
       R"([ref target="a\"\\[b\\]" dict="D\"\\"]x[/ref])"},
      {"entry link bad percent bytes", R"(<a href="entry://a%FF">x</a>)",
       "[ref target=\"a\xEF\xBF\xBD\"]x[/ref]"},
      {"entry scheme is case-sensitive", R"(<a href="ENTRY://w">x</a>)", "x"},
      // Web links.
      {"http without path", R"(<a href="http://example.com">w</a>)",
       R"([url target="http://example.com/"]w[/url])"},
      {"URL normalised", R"(<a href="HTTPS://Example.COM:443/a/../b?q#f">w</a>)",
       R"([url target="https://example.com/b?q\\#f"]w[/url])"},
      {"URL special characters", R"~(<a href="https://example.com/a(b)">w</a>)~",
       R"~([url target="https://example.com/a\\(b\\)"]w[/url])~"},
      {"URL with reference", R"(<a href="https://example.com/?a=1&amp;b=2">w</a>)",
       R"([url target="https://example.com/?a=1&b=2"]w[/url])"},
      {"user name", R"(<a href="https://user@example.com/">u</a>)", "u"},
      {"password", R"(<a href="https://:pw@example.com/">u</a>)", "u"},
      {"ftp", R"(<a href="ftp://example.com/">f</a>)", "f"},
      {"relative", R"(<a href="/x">r</a>)", "r"},
      {"no href", "<a>n</a>", "n"},
      // Media.
      {"picture by folded name",
       R"(<img src="./IMG\Pic.PNG">)",
       "[s]img/pic.png[/s]",
       {"img/pic.png"}},
      {"picture ambiguous", R"(<img src="./IMG\Pic.PNG">)", "", {"img/pic.png", "IMG/PIC.png"}},
      {"picture exact among folded",
       R"(<img src="IMG/PIC.png">)",
       "[s]IMG/PIC.png[/s]",
       {"img/pic.png", "IMG/PIC.png"}},
      {"picture missing", R"(x<img src="none.png">y)", "xy", {"img/pic.png"}},
      {"picture without src", "<img>", "", {"img/pic.png"}},
      {"picture leading dots and slashes", R"(<img src="././/\a.png">)", "[s]a.png[/s]", {"a.png"}},
      {"picture percent and reference",
       R"(<img src="a%20b&amp;c.png">)",
       "[s]a b&c.png[/s]",
       {"a b&c.png"}},
      {"media name escaped", R"(<img src="a(1).png">)", R"([s]a\(1\).png[/s])", {"a(1).png"}},
      {"audio with src",
       R"(<audio src="a.wav"><source src="b.wav">t</audio>)",
       "[s]a.wav[/s]",
       {"a.wav", "b.wav"}},
      {"source inside audio",
       R"(<audio><source src="b.wav"></audio>)",
       "[s]b.wav[/s]",
       {"a.wav", "b.wav"}},
      {"sound link", R"(<a href="sound://snd\a.wav">play</a>)", "[s]snd/a.wav[/s]", {"snd/a.wav"}},
      {"sound link unresolved", R"(<a href="sound://none.wav">play</a>)", "play", {"snd/a.wav"}},
      {"picture in entry link",
       R"(<a href="entry://w"><img src="a.png"></a>)",
       R"([ref target="w"][s]a.png[/s][/ref])",
       {"a.png"}},
      {"formatted picture loses its wrap",
       R"(<img class="dsl-comment" src="a.png">)",
       "[s]a.png[/s]",
       {"a.png"}},
      // Depth: elements past the sanitiser's cap are dropped, their content kept.
      {"depth cap", repeated(R"(<span class="dsl-example">)", 200) + "x",
       repeated("[ex]", 128) + "x" + repeated("[/ex]", 128)},
  };
  // The depth case opens 200 spans and expects 128 pairs of tags: the 72 beyond the cap vanish
  // while the x inside them stays. In the picture cases "./IMG\Pic.PNG" loses its "./", gets a
  // slash for the backslash, and then matches img/pic.png by folding. With IMG/PIC.png also in the
  // archive two names fold alike, and nothing is written.
  return list;
}

TEST(ArticleDsl, ConvertsEachCase) {
  for (const Case& c : cases()) {
    // Each case gets its own ArchiveNames, so the files of one can't resolve in another.
    auto out = article_dsl(c.html, ArchiveNames(c.archive));
    // A failed conversion ends the whole test here, because *out would have no value to read. A
    // mere mismatch below lets the later cases run.
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

// Opens 200000 elements and closes none, a depth at which a walk that recursed per level would
// risk exhausting the stack. The exact output isn't pinned, just that the innermost text survives.
TEST(ArticleDsl, DeepNestingIsWalkedWithoutRecursion) {
  const std::string html = repeated("<div><b>", 100000) + "x";
  auto out = article_dsl(html, ArchiveNames());
  ASSERT_TRUE(out) << out.error();
  // Neither div nor b puts an x into the DSL, so a found x is the text itself.
  EXPECT_NE(out->find('x'), std::string::npos);
}

TEST(ArticleDsl, DecodedTakesReferencesThenPercentEscapes) {
  EXPECT_EQ(decoded("a&amp;b%20c"), "a&b c");
  // This case fixes the order. The input holds no reference at first, and the ampersand that comes
  // out of %26 is not decoded again; percent escapes first would leave a lone "&".
  EXPECT_EQ(decoded("%26amp;"), "&amp;");
  // The byte FF never occurs in valid UTF-8, so U+FFFD takes its place. A percent sign without two
  // hex digits after it, as in "100%", stays as it is.
  EXPECT_EQ(decoded("x%FFy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(decoded("100%"), "100%");
}

// The parser's text goes after a fixed prefix, while the code stays the same whatever the parser
// said. Repeating the conversion is not offered, and no job or details are attached.
TEST(ArticleDsl, RewriteErrorNamesTheParser) {
  const auto error = rewrite_error("no document");
  EXPECT_EQ(error.code, "invalid_article_html");
  EXPECT_EQ(error.message, "Не удалось подготовить статью DSL: no document");
  EXPECT_FALSE(error.retryable);
  EXPECT_FALSE(error.job_id.has_value());
  EXPECT_TRUE(error.details.is_null());
}

}  // namespace
}  // namespace vorlane_desktop::dsl_export
