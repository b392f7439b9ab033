/*
 * Checks the article renderer in its two modes, DSL and MDX, first with tables of exact output,
 * then through the key, fragment and decode helpers, and last with very deep, very long and
 * attribute-flooded input. The short cases go through dsl() and mdx(), which render against the
 * same links and resources and differ only in the mode flag. The link ids in the expected text, l1
 * to l6, are positions in links(), so rows and lists have to change together.
 */
#include "vorlane_host/article/html_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorlane_host/article/html_tree.hpp"

namespace vorlane_host::html {
namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;

const std::string kImageId(64, 'a');
const std::string kSoundId(64, 'b');
// Built from kImageId, so it must stay below it: constants in one file are initialised in the
// order they are written.
const std::string kImageUri = "http://127.0.0.1:4711/t/" + kImageId;

// The keys have backslashes and the first a capital letter, while the articles write img/cat.png,
// so a match shows that both sides were brought to one form.
std::vector<ArticleResource> resources() {
  return {
      {kImageId, "\\img\\Cat.png", "image/png", 10, kImageUri},
      {kSoundId, "\\cat.wav", "audio/wav", 20, "http://127.0.0.1:4711/t/" + kSoundId},
  };
}

// l4 and l5 are listed and yet give no link in the tables: being in the list is not enough, the
// scheme has to be admitted as well. l6 names a dictionary, which the article's own
// data-dsl-dictionary has to match apart from case and outer blanks.
std::vector<EntryLink> links() {
  return {
      {"l1", LinkKind::entry, "кот", std::nullopt, "кот"},
      {"l2", LinkKind::entry, "Cat", std::nullopt, "Cat"},
      {"l3", LinkKind::external, "https://example.com/a", std::nullopt, "ex"},
      {"l4", LinkKind::external, "mailto:a@example.com", std::nullopt, "mail"},
      {"l5", LinkKind::external, "data:text/html,x", std::nullopt, "data"},
      {"l6", LinkKind::entry, "пёс", std::string("Словарь"), "пёс"},
  };
}

// A failed render yields a marker text after the first expectation, so the caller's comparison
// fails too and no empty result is read.
std::string dsl(std::string_view html) {
  const auto r = resources();
  const auto l = links();
  auto out = render(html, l, r, false);
  EXPECT_TRUE(out);
  return out.value_or("<failed>");
}

std::string mdx(std::string_view html) {
  const auto r = resources();
  const auto l = links();
  auto out = render(html, l, r, true);
  EXPECT_TRUE(out);
  return out.value_or("<failed>");
}

// A null expectation means the row is not checked in that mode here; an empty string is a real
// expectation of no output.
struct Case {
  const char* input;
  const char* dsl;
  const char* mdx;
};

constexpr Case kCases[] = {
    // Links.
    {"<a href=\"entry://Кот\">x</a>", "<a href=\"#\" data-link-id=\"l1\">x</a>", "<a>x</a>"},
    {"<a href=\"entry://%D0%9A%D0%BE%D1%82\">x</a>", "<a href=\"#\" data-link-id=\"l1\">x</a>",
     "<a>x</a>"},
    {"<a href=\"entry://Кот\" data-dsl-dictionary=\"Другой\">x</a>", "<a>x</a>", "<a>x</a>"},
    {"<a href=\"entry://пёс\" data-dsl-dictionary=\" словарь \">x</a>",
     "<a href=\"#\" data-link-id=\"l6\">x</a>", "<a>x</a>"},
    {"<a href=\"entry://Cat#sense2\">x</a>", "<a>x</a>",
     "<a href=\"#sense2\" data-link-id=\"l2\">x</a>"},
    {"<a href=\"entry://Cat#a%20b\">x</a>", "<a>x</a>", "<a href=\"#\" data-link-id=\"l2\">x</a>"},
    {"<a href=\"entry://Cat#%D1%87\">x</a>", "<a>x</a>",
     "<a href=\"#ч\" data-link-id=\"l2\">x</a>"},
    {"<a name=\"sense2\">x</a>", "<a>x</a>", "<a id=\"sense2\">x</a>"},
    {"<a name=\"n\" id=\"i\">x</a>", "<a>x</a>", "<a id=\"i\">x</a>"},
    {"<a name=\"a b\">x</a><a name=\"__x\">y</a>", "<a>x</a><a>y</a>", "<a>x</a><a>y</a>"},
    {"<span name=\"sense2\">x</span>", "<span>x</span>", "<span>x</span>"},
    {"<a href=\"entry://cat\">x</a>", "<a href=\"#\" data-link-id=\"l2\">x</a>", "<a>x</a>"},
    {"<a href=\"#top\">x</a>", "<a>x</a>", "<a href=\"#top\">x</a>"},
    {"<a href=\"#a%20b\">x</a>", "<a>x</a>", "<a>x</a>"},
    {"<a href=\"https://example.com/a\">x</a>", "<a href=\"#\" data-link-id=\"l3\">x</a>",
     "<a href=\"#\" data-link-id=\"l3\">x</a>"},
    {"<a href=\"https://example.com/other\">x</a>", "<a>x</a>", "<a>x</a>"},
    {"<a href=\"mailto:a@example.com\">x</a>", "<a>x</a>", "<a>x</a>"},
    {"<a href=\"data:text/html,x\">x</a>", "<a>x</a>", "<a>x</a>"},
    {"<a data-link-id=\"l1\" data-resource-id=\"x\">x</a>", "<a>x</a>", "<a>x</a>"},
    // Media.
    {"<img src=\"img/cat.png\" alt=\"c\">", nullptr, nullptr},
    {"<img src=\"missing.png\">", "<img>", "<img>"},
    {"<img src=\"http://evil.example/x.png\">", "<img>", "<img>"},
    {"<img src=\"../img/cat.png\">", "<img>", "<img>"},
    {"<audio src=\"cat.wav\"><source src=\"/CAT.WAV\"></audio>", "", nullptr},
    {"<audio src=\"none.wav\"></audio>", "", "<audio controls=\"\"></audio>"},
    // Whitelist.
    {"<script>alert(1)</script>t", "t", "t"},
    {"<center>t</center>", "t", "t"},
    {"<font color=red>t</font><h1>h</h1>", "th", "<font color=\"red\">t</font><h1>h</h1>"},
    {"<span style=\"--dsl-color: Red;;\">t</span>", "<span style=\"--dsl-color:Red\">t</span>",
     "<span style=\"--dsl-color: Red;;\">t</span>"},
    {"<span style=\"--dsl-color:#12345\">t</span>", "<span>t</span>",
     "<span style=\"--dsl-color:#12345\">t</span>"},
    {"<span style=\"color:red\">t</span>", "<span>t</span>", "<span style=\"color:red\">t</span>"},
    {"<span class=\"dsl-b foo dsl-x!\">t</span>", "<span class=\"dsl-b\">t</span>",
     "<span class=\"dsl-b foo\">t</span>"},
    {"<span class=\"foo\">t</span>", "<span class=\"\">t</span>", "<span class=\"foo\">t</span>"},
};

TEST(HtmlRenderTest, RulesInBothModes) {
  for (const auto& c : kCases) {
    if (c.dsl != nullptr) {
      EXPECT_EQ(dsl(c.input), c.dsl) << "dsl: " << c.input;
    }
    if (c.mdx != nullptr) {
      EXPECT_EQ(mdx(c.input), c.mdx) << "mdx: " << c.input;
    }
  }
}

TEST(HtmlRenderTest, ResourcesByReference) {
  // The rewritten source comes after the other attributes.
  const std::string img = "<img alt=\"c\" src=\"" + kImageUri + "\">";
  // Case, either slash, a leading slash or ./ and percent escapes all lead to the one stored key;
  // %5C decodes to a backslash and so separates folders.
  for (const char* reference : {"img/cat.png", "/IMG/CAT.PNG", "img\\Cat.png", "./img/cat.png",
                                "img/cat%2Epng", "img%5Ccat.png"}) {
    EXPECT_EQ(dsl(std::string("<img src=\"") + reference + "\" alt=\"c\">"), img) << reference;
  }
  // Refused although some would reach the same file if tidied: a parent step, a drive letter, an
  // encoded null, an empty segment and a trailing slash. The image stays, without a source.
  for (const char* reference :
       {"img/../img/cat.png", "c:img/cat.png", "img/cat.png%00", "img//cat.png", "img/cat.png/"}) {
    EXPECT_EQ(dsl(std::string("<img src=\"") + reference + "\">"), "<img>") << reference;
  }
  EXPECT_EQ(dsl("<a href=\"sound://cat.wav\">s</a>"),
            "<a href=\"#\" data-resource-id=\"" + kSoundId + "\">s</a>");
  // In DSL mode a sound link may name any listed resource, here a picture; the next check shows
  // that MDX insists on audio.
  EXPECT_EQ(dsl("<a href=\"sound://img/cat.png\">s</a>"),
            "<a href=\"#\" data-resource-id=\"" + kImageId + "\">s</a>");
  EXPECT_EQ(mdx("<a href=\"sound://img/cat.png\">s</a>"), "<a>s</a>");
  EXPECT_EQ(mdx("<a href=\"sound://cat.wav\">s</a>"),
            "<a href=\"#\" data-resource-id=\"" + kSoundId + "\">s</a>");
  // MDX keeps the player, puts controls on the audio element but not on source, and resolves both
  // addresses to the same sound.
  EXPECT_EQ(mdx("<audio src=\"cat.wav\"><source src=\"/CAT.WAV\"></audio>"),
            "<audio src=\"http://127.0.0.1:4711/t/" + kSoundId +
                "\" controls=\"\"><source src=\"http://127.0.0.1:4711/t/" + kSoundId +
                "\"></audio>");
  // The resource exists, but its type is audio, so it cannot serve as a picture.
  EXPECT_EQ(mdx("<img src=\"cat.wav\">"), "<img>");
}

TEST(HtmlRenderTest, KeysAndFragments) {
  // Lower-casing reaches beyond ASCII, and the leading separator is dropped.
  EXPECT_EQ(key("\\Img\\Кот.PNG"), "img/кот.png");
  EXPECT_EQ(key("/a"), "a");
  EXPECT_EQ(key("/"), std::nullopt);
  EXPECT_EQ(key(""), std::nullopt);
  EXPECT_EQ(key("a/./b"), std::nullopt);
  EXPECT_EQ(key("a\x7f"), std::nullopt);
  // These two bytes are U+0085, a control character outside ASCII, refused just like the delete
  // character above.
  EXPECT_EQ(key("a\xC2\x85"), std::nullopt);
  // uri_key() removes a leading ./ and decodes percent escapes, while key() refuses a dot segment
  // as it stands.
  EXPECT_EQ(uri_key("./a%20b"), "a b");
  EXPECT_EQ(uri_key("%FF"), std::nullopt);
  EXPECT_TRUE(fragment("top"));
  EXPECT_TRUE(fragment("раздел-1.2:x_y"));
  // The length limit is inclusive: 256 passes and 257 does not.
  EXPECT_TRUE(fragment(std::string(256, 'a')));
  EXPECT_FALSE(fragment(std::string(257, 'a')));
  EXPECT_FALSE(fragment(""));
  EXPECT_FALSE(fragment("a b"));
  EXPECT_FALSE(fragment("a\"b"));
  // Hex 41 is A and decimal 66 is B. &quot is accepted without its semicolon, and &nbsp; becomes
  // the two UTF-8 bytes of U+00A0.
  EXPECT_EQ(decode("a&amp;b&lt;&#x41;&#66;&quot&nbsp;"), "a&b<AB\"\xC2\xA0");
  EXPECT_EQ(decode("plain \"text\""), "plain \"text\"");
  EXPECT_EQ(decode("&amp;\"x"), "&\"x");
}

}  // namespace
}  // namespace vorlane_host::html

namespace vorlane_host::html {
namespace {

// Finds the deepest nesting by scanning for tags, without a parser. It is meant for rendered
// output: each < must begin a tag, and each end tag needs an open one before it, because depth is
// unsigned. br, hr and img have no end tag and are left out; img is matched without its bracket
// since attributes may follow.
std::size_t max_depth(std::string_view html) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for (std::size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    if (html[i + 1] == '/') {
      --depth;
    } else if (html.substr(i, 4) != "<br>" && html.substr(i, 4) != "<hr>" &&
               html.substr(i, 4) != "<img") {
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HtmlRenderTest, HostileDepthsAreFlattenedAndKeepTheirText) {
  struct Case {
    std::string name;
    std::string html;
  };
  std::string reopened;
  // Each b is left open when its paragraph ends, and HTML parsing reopens such formatting in the
  // next one. Parsing keeps at most three identical entries, so the changing title makes every b
  // count separately and the nesting grows with each paragraph.
  for (int i = 0; i < 10'000; ++i) reopened += "<p><b title=\"" + std::to_string(i) + "\">x</p>";
  const Case cases[] = {
      {"div", repeat("<div>", 10'000) + "deep" + repeat("</div>", 10'000)},
      {"span", repeat("<span>x", 10'000)},
      {"b", repeat("<b>", 10'000) + "deep"},
      {"table", repeat("<table><tr><td>", 10'000) + "deep"},
      {"reopened formatting", reopened},
      {"mixed", repeat("<div><i><ul><li><a href=#>", 5'000) + "deep"},
  };
  const std::vector<EntryLink> no_links;
  const std::vector<ArticleResource> no_resources;
  for (const auto& c : cases) {
    for (const bool mdx : {false, true}) {
      auto out = render(c.html, no_links, no_resources, mdx);
      ASSERT_TRUE(out) << c.name;
      // The inputs nest thousands of levels, so a result within this bound must have been
      // flattened.
      EXPECT_LE(max_depth(*out), 1024u) << c.name;
      // False only when both x and deep are missing. Each input has one of them as text, so this
      // says the text survived.
      EXPECT_NE(out->find('x') == std::string::npos && out->find("deep") == std::string::npos, true)
          << c.name;
    }
  }
}

// Attributes a0="1" ... of `count` distinct names, each after a blank.
std::string numbered_attributes(std::size_t count, std::size_t first = 0) {
  std::string out;
  // With count 2 and first 5 this adds a5 and a6; first lets a second call continue the numbering
  // of an earlier one.
  for (std::size_t i = first; i < first + count; ++i) out += " a" + std::to_string(i) + "=\"1\"";
  return out;
}

// Counts matches that do not overlap, as the search resumes behind each one. The piece must not be
// empty, or the search would never move on.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

TEST(HtmlRenderTest, EveryTagKeepsAtMostTheCappedAttributes) {
  const std::string flood = numbered_attributes(160'000);
  // Four tags go over the cap: the start tag, the end tag, the image and the paragraph, whose 300
  // attributes are followed by a title with a > in quotes.
  const std::string kept = cap_tags("<span" + flood + ">x</span a=1" + flood + "><img" + flood +
                                    "><p" + numbered_attributes(300) + " title='>'>y");
  EXPECT_LT(kept.size(), 20'000u);
  // Per tag the first kMaxAttributes names; the end tag's first is a=1.
  EXPECT_EQ(count_of(kept, "=\"1\""), 4 * kMaxAttributes - 1);
  EXPECT_NE(kept.find("<span a0=\"1\""), std::string::npos);
  EXPECT_NE(kept.find(">x</span a=1 a0=\"1\""), std::string::npos);
  // In the paragraph a0 to a255 fill the cap of 256, so title is cut. The quoted > did not end the
  // tag, or part of the title would stand before y.
  EXPECT_EQ(kept.find("title"), std::string::npos);
  EXPECT_TRUE(kept.ends_with("a255=\"1\">y"));
  // Up to the cap, and any number of repeated names, a tag stays as written.
  const std::string within =
      "<b" + numbered_attributes(kMaxAttributes - 1) + repeat(" a0=2", 10'000) + " class='c'>t</b>";
  // The names a0 to a254 and class make exactly 256; the ten thousand repeats of a0 add no new
  // name.
  EXPECT_EQ(cap_tags(within), within);
}

// The parser keeps the first of each attribute name, so cutting a tag to
// its first distinct names leaves what it builds from them unchanged; the
// sanitiser keeps a handful of names, written first in ordinary markup.
TEST(HtmlRenderTest, AnAttributeFloodSanitisesAsItsFirstAttributes) {
  struct Case {
    std::string name;
    std::string flood;
    std::string first;
  };
  // class and CLASS are one name, so this lead uses two places of the cap.
  const std::string lead = " class=\"dsl-b\" CLASS=\"dsl-i\" title=\"t\"";
  // Together with the two names in the lead this fills the cap exactly, and the tail goes on from
  // the next number.
  const std::string head = numbered_attributes(kMaxAttributes - 2);
  const std::string tail = numbered_attributes(160'000, kMaxAttributes - 2) + " style=\"x\"";
  // In the image row alt takes a place too, which pushes the last numbered name over the cap; the
  // renderer keeps no such names, so the outputs still agree. The src lies behind the flood and is
  // lost, hence it is absent from the short form. Attributes on an end tag have no effect, and a
  // tag that the input ends in the middle of gives nothing.
  const Case cases[] = {
      {"span", "<span" + lead + head + tail + ">x</span>", "<span" + lead + head + ">x</span>"},
      {"img", "<p><img" + lead + " alt=q" + head + tail + " src=\"img/cat.png\">z",
       "<p><img" + lead + " alt=q" + head + ">z"},
      {"end tag", "<i>y</i" + lead + head + tail + ">z", "<i>y</i>z"},
      {"unclosed", "<u>w</u><a" + lead + head + tail, "<u>w</u>"},
  };
  for (const auto& c : cases) {
    for (const bool mdx : {false, true}) {
      const auto l = links();
      const auto r = resources();
      auto flooded = render(c.flood, l, r, mdx);
      auto first = render(c.first, l, r, mdx);
      ASSERT_TRUE(flooded && first) << c.name;
      EXPECT_EQ(*flooded, *first) << c.name;
      // Two empty results would also be equal, so some of the text has to be there.
      EXPECT_NE(first->find_first_of("xyzw"), std::string::npos) << c.name;
    }
  }
}

TEST(HtmlRenderTest, FiveMegabyteArticle) {
  // Mixes what DSL mode rewrites, a colour, a listed entry link and nested elements, so the size
  // test goes through the real work.
  const std::string piece =
      "<div class=\"dsl-body\"><span class=\"dsl-color\" style=\"--dsl-color:green\">слово</span> "
      "<a href=\"entry://кот\">кот</a> <i>пример</i><br></div>";
  std::string html;
  while (html.size() < 5 * 1024 * 1024) html += piece;
  const auto l = links();
  const auto r = resources();
  auto out = render(html, l, r, false);
  ASSERT_TRUE(out);
  // Input is just over 5 MiB, so more than 4 MiB of output shows that the article was not cut
  // short.
  EXPECT_GT(out->size(), 4u * 1024 * 1024);
  // Every entry link was resolved or stripped; none keeps its original address.
  EXPECT_EQ(out->find("entry://"), std::string::npos);
}

}  // namespace
}  // namespace vorlane_host::html
