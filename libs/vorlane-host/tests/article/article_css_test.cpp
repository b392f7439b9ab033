/*
 * Pins the exact text that the CSS sanitiser, the inline style filter, the reference resolver and
 * the stylesheet link scan give for small inputs. Most tests walk a table in one loop and print
 * the input on a mismatch, so a broken row names itself and the rows after it still run. The
 * sanitiser asks a callback about each url() target: an address it returns is written as a quoted
 * url(), nullopt turns the function into none. Size and nesting limits are tried on both sides of
 * the boundary.
 */
#include "vorlane_host/article/article_css.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vorlane_host/article/css_unshown.hpp"

namespace vorlane_host::article_css {
namespace {

// Refuses every reference, for the nesting and size tests, whose inputs hold no url() and so must
// not depend on the callback.
std::optional<std::string> no_url(std::string_view) {
  return std::nullopt;
}

// Compares the reference as sanitize() hands it over, with CSS escapes already resolved: url(\61
// .png) arrives here as a.png, since \61 is the letter a and the blank only ends the escape.
std::optional<std::string> to_resource(std::string_view reference) {
  if (reference == "a.png" || reference == "img/a.png") return "http://127.0.0.1:1/t/r";
  return std::nullopt;
}

// The output is compared byte for byte, so blanks left where something was dropped are part of the
// expectation.
struct SheetCase {
  const char* input;
  const char* output;
};

// Some rows need tracing. A comment between two rules leaves one blank, so its neighbours cannot
// join. In url(javascript:alert(1)) the inner bracket spoils the url, which then ends at the first
// closing bracket; the second one stays, giving none). A line break ends a string early: it
// becomes none, y is kept, and the next quote opens a new string that takes in the brace, so a
// closing quote and brace are added. Blocks and functions still open at the end of input are
// closed: a{b:f( becomes a{b:f()}.
constexpr SheetCase kSheetCases[] = {
    // Comments, rules and at-rules.
    {"a{color:red}/* c */b{color:blue}", "a{color:red} b{color:blue}"},
    {"@import \"x.css\"; a{b:c}", " a{b:c}"},
    {"@IMPORT url(x.css);a{}", "a{}"},
    {"@media screen{a{color:red}}", "@media screen{a{color:red}}"},
    {"@font-face{src:url(a.png)}", "@font-face{src:url(\"http://127.0.0.1:1/t/r\")}"},
    {"@page{margin:0}a{}", "a{}"},
    {"@namespace x url(y);a{}", "a{}"},
    {"@media x{@charset \"a\";b{}}", "@media x{b{}}"},
    {"@media x{@unknown a}b{}", "@media x{}b{}"},
    {"@keyframes k{from{a:b}}c{}", "c{}"},
    // Nothing dropped lets its neighbours merge into new tokens.
    {"a{b:url@import \"x\";(https://evil.example/)}", "a{b:url (https://evil.example/)}"},
    {"@@import x;b{}", "@ b{}"},
    {"a{b:@\"x\ny\"}", "a{b:@ none\ny\"}\"}"},
    {"a{b:c\\", "a{b:c\\\n}"},
    // url() in every spelling.
    {"a{background:url(a.png)}", "a{background:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{background:url(other.png)}", "a{background:none}"},
    {"a{background:URL(  \"a.png\"  )}", "a{background:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{background:uRl('img/a.png')}", "a{background:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{b:url(\"a.png\" \"b\")}", "a{b:none}"},
    {"a{b:url( \"a.png\" /* c */ )}", "a{b:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{b:url(/* c */\"a.png\")}", "a{b:none}"},
    {"a{b:url(\\61 .png)}", "a{b:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{b:u\\72l(a.png)}", "a{b:url(\"http://127.0.0.1:1/t/r\")}"},
    {"a{b:url(a b)}", "a{b:none}"},
    {"a{b:url(a\"b)}", "a{b:none}"},
    {"a{b:url(javascript:alert(1))}", "a{b:none)}"},
    // Functions that fetch or evaluate.
    {"a{width:expression(alert(1))}", "a{width:none}"},
    {"a{b:-WEBKIT-image-set(\"a.png\" 1x)}", "a{b:none}"},
    {"a{b:image-set(url(a.png) 1x)}", "a{b:none}"},
    {"a{b:Image(\"a.png\")}", "a{b:none}"},
    {"a{b:cross-fade(url(a.png),url(a.png))}", "a{b:none}"},
    {"a{b:paint(x)}", "a{b:none}"},
    {"a{b:src(\"a.png\")}", "a{b:none}"},
    {"a{b:calc(1px + 2%)}", "a{b:calc(1px + 2%)}"},
    {"a{b:var(--x,url(a.png))}", "a{b:var(--x,url(\"http://127.0.0.1:1/t/r\"))}"},
    // Escaping for a style element.
    {"a{content:\"</style><script>\"}", "a{content:\"\\3c /style>\\3c script>\"}"},
    {"a{content:\"<\"}", "a{content:\"\\3c \"}"},
    {"<!-- a{} -->", "\\3c !-- a{} -->"},
    {"a{b:c<d}", "a{b:c\\3c d}"},
    // Serialisation of strings, names and numbers.
    {"a{content:'it\\'s'}", "a{content:\"it's\"}"},
    {"a{content:\"\\\"\\\\\"}", "a{content:\"\\\"\\\\\"}"},
    {"#\\31 23{}", "#\\31 23{}"},
    {"#123{}", "#123{}"},
    {".\\31 a{}", ".\\31 a{}"},
    {"a{b:1e3 2E+1 -.5 +3 4\\65 m}", "a{b:1e3 2E+1 -.5 +3 4\\65 m}"},
    {"a{b:\"x\ny\"}", "a{b:none\ny\"}\"}"},
    {"a[b~=c]{}", "a[b~=c]{}"},
    {"a{b:c}}d{}", "a{b:c}}d{}"},
    {"a{b:(c]d)}", "a{b:(c]d)}"},
    {"a{", "a{}"},
    {"a{b:f(", "a{b:f()}"},
};

TEST(ArticleCssTest, SanitizeTable) {
  for (const auto& c : kSheetCases) {
    EXPECT_EQ(sanitize(c.input, to_resource), c.output) << c.input;
  }
}

// Wraps one x in the given number of braces, so nested(2) is {{x}}.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '{') + "x" +
         std::string(static_cast<std::size_t>(depth), '}');
}

// Fifteen levels keep their content. The sixteenth pair of brackets is still written, but what
// stands inside it is dropped, so no output here has more than sixteen pairs.
TEST(ArticleCssTest, NestingOverFifteenLevelsIsDropped) {
  EXPECT_EQ(sanitize(nested(15), no_url), nested(15));
  EXPECT_EQ(sanitize(nested(16), no_url), "{{{{{{{{{{{{{{{{}}}}}}}}}}}}}}}}");
  // The c after the brackets survives: skipping ends where the too deep part closes, and normal
  // output resumes.
  EXPECT_EQ(sanitize("a(((((((((((((((((b)))))))))))))))))c", no_url),
            "a" + std::string(16, '(') + std::string(16, ')') + "c");
  // Deep hostile nesting costs no call depth and stays balanced.
  const std::string deep(200'000, '[');
  // None of the brackets is closed in the input; the sixteen closing ones come from the end of
  // input.
  const std::string out = sanitize(deep, no_url);
  EXPECT_EQ(out, std::string(16, '[') + std::string(16, ']'));
}

// The limit is inclusive. One byte more gives an empty sheet, not one cut at the limit.
TEST(ArticleCssTest, StyleSheetSizeLimit) {
  const std::string at_limit(kMaxStyleSheetBytes, 'a');
  EXPECT_EQ(sanitize(at_limit, no_url), at_limit);
  EXPECT_EQ(sanitize(at_limit + "a", no_url), "");
}

// inline_style() takes no callback, so even url(a.png) turns into none. It answers nullopt,
// rejecting the whole text, when there is a block, a stray brace or an at-rule, and also when only
// blanks and comments are present.
TEST(ArticleCssTest, InlineStyles) {
  struct Case {
    std::string input;
    std::optional<std::string> output;
  };
  // The last two rows sit on the size limit: color:a is 7 bytes, so kMaxInlineStyleBytes - 7
  // blanks fill it exactly, and one more blank rejects the text.
  const Case cases[] = {
      {"color:red", "color:red"},
      {" color : red ; ", " color : red ; "},
      {"background:url(a.png)", "background:none"},
      {"background:url(\"https://example.com/\")", "background:none"},
      {"width:expression(alert(1))", "width:none"},
      {"color:red;@import x", std::nullopt},
      {"a{b}", std::nullopt},
      {"}", std::nullopt},
      {"/* only */", std::nullopt},
      {"  ", std::nullopt},
      {"", std::nullopt},
      {"font-family:\"</style>\"", "font-family:\"\\3c /style>\""},
      {std::string(kMaxInlineStyleBytes - 7, ' ') + "color:a",
       std::string(kMaxInlineStyleBytes - 7, ' ') + "color:a"},
      {std::string(kMaxInlineStyleBytes - 6, ' ') + "color:a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inline_style(c.input), c.output) << c.input;
  }
}

TEST(ArticleCssTest, LocalReferences) {
  struct Case {
    const char* base;
    const char* reference;
    std::optional<std::string> key;
  };
  // A reference is resolved against the folder of the base key: from \css\s.css, ./x/./y/../b.png
  // goes through \css\x\y, back to \css\x, and ends as \css\x\b.png. Climbing above the root is
  // refused, as are schemes, drive letters and hosts. Percent escapes are decoded first, so %2F
  // separates folders, while a decoded line break or a byte that is not UTF-8 is refused. A
  // question mark stays part of the key.
  const Case cases[] = {
      {"", "img/a.png", "\\img\\a.png"},
      {"\\css\\s.css", "../img/a.png", "\\img\\a.png"},
      {"\\css\\s.css", "/a.png", "\\a.png"},
      {"\\css\\s.css", "b.png", "\\css\\b.png"},
      {"\\css\\s.css", "./x/./y/../b.png", "\\css\\x\\b.png"},
      {"", "..\\a.png", std::nullopt},
      {"\\css\\s.css", "../../a.png", std::nullopt},
      {"", "http://example.com/a.png", std::nullopt},
      {"", "c:a.png", std::nullopt},
      {"", "//host/a.png", std::nullopt},
      {"", "#frag", std::nullopt},
      {"", "./", std::nullopt},
      {"", "", std::nullopt},
      {"", "a%2Fb.png", "\\a\\b.png"},
      {"", "a%20b.png", "\\a b.png"},
      {"", "a%0Ab.png", std::nullopt},
      {"", "%FF.png", std::nullopt},
      {"", "a.png?x=1", "\\a.png?x=1"},
      {"", "\\img\\a.png", "\\img\\a.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_reference(c.base, c.reference), c.key) << c.base << " " << c.reference;
  }
}

TEST(ArticleCssTest, LinkedStyleSheets) {
  std::string html;
  for (int i = 0; i < 20; ++i) {
    html += "<link rel=stylesheet href=\"s" + std::to_string(i) + ".css\">";
  }
  // Twenty links against a cap of sixteen: the first ones in document order, s0 to s15, are kept.
  auto keys = links(html);
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), kMaxLinkedStyleSheets);
  EXPECT_EQ(keys->front(), "\\s0.css");
  EXPECT_EQ(keys->back(), "\\s15.css");

  // The rel value is matched without regard to case and &amp; is decoded in the address. A
  // repeated sheet is listed once; an alternate sheet, a link without href and a web address are
  // skipped.
  keys = links(
      "<link rel=\"Stylesheet\" href=\"a&amp;b.css\"><link rel=\"stylesheet alternate\" "
      "href=\"x.css\"><p><link rel=stylesheet href=\"a&amp;b.css\"><link rel=stylesheet>"
      "<link rel=stylesheet href=\"http://e/x.css\"><link rel=stylesheet href=\"c/d.css\">");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"\\a&b.css", "\\c\\d.css"}));
}

TEST(ArticleCssTest, TokenizerHandsOutCommentsAndWhitespace) {
  Tokenizer tokenizer("a /*x*/\n\tb");
  std::vector<TokenType> types;
  // The eof token ends the loop and is not recorded. The line break and tab after the comment form
  // one whitespace token, which makes five types in all.
  for (Token t = tokenizer.next(); t.type != TokenType::eof; t = tokenizer.next()) {
    types.push_back(t.type);
  }
  EXPECT_EQ(types,
            (std::vector<TokenType>{TokenType::ident, TokenType::whitespace, TokenType::comment,
                                    TokenType::whitespace, TokenType::ident}));
}

TEST(UnshownStyleSources, FontFaceSourcesAndInlinePicturesAreCounted) {
  struct Case {
    const char* css;
    std::size_t font_sources;
    std::size_t inline_pictures;
  };
  // Both counters read the same text. Font sources are counted only inside a @font-face block, in
  // any letter case and also within @media; local() is not one, and a @font-face ended by a
  // semicolon has no block to count in. The picture counter takes those same sources as well as
  // the ones outside. An image-set with two candidates followed by a url() gives 2, and a url(
  // left open at the end still counts.
  const Case cases[] = {
      {"b{background:url(a.png)}", 0, 1},
      {R"(@font-face{src:url(a.ttf),url("b.woff") format("woff")})", 2, 2},
      {R"(@FONT-FACE{src:local(F),src(c.ttf)})", 1, 1},
      {"@media print{@font-face{src:url(a.ttf)}} i{background:url(b.png)}", 1, 2},
      {"@font-face{font-family:F} b{background:url(a.png)}", 0, 1},
      {"@font-face;b{background:url(a.png)}", 0, 1},
      {"background:image-set(url(a.png) 1x,'b.png' 2x),url(c.png)", 0, 2},
      {"background:url(a.png", 0, 1},
      {"color:red", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(font_face_sources(c.css), c.font_sources) << c.css;
    EXPECT_EQ(inline_style_pictures(c.css), c.inline_pictures) << c.css;
  }
}

}  // namespace
}  // namespace vorlane_host::article_css
