/*
 * Pins down what the article scan and the link record parser give for ordinary, broken and
 * oversized input. The scan cases feed in HTML and compare links, resource keys and plain text;
 * the parser cases check which records count as links and how the target is trimmed.
 */
#include "vorlane_mdx_import/article_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlane_mdx_import/link_record.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_mdx_import {
namespace {

using vorlane_model::entry::LinkKind;

// Keeps document order, so the expected lists check the order as well as the contents.
std::vector<std::string> targets(const ArticleScan& scan, LinkKind kind) {
  std::vector<std::string> out;
  for (const auto& link : scan.links) {
    if (link.kind == kind) out.push_back(link.target);
  }
  return out;
}

TEST(ArticleScanTest, LinksAndResourceKeysInDocumentOrderWithoutRepeats) {
  // The fragment is cut from "dog#sense-2", which makes the later "dog" a repeat. A target that is
  // only a fragment gives no link, and neither does a javascript address. The sound link turns
  // into a resource key, while the remote picture and the one above the root are left out.
  auto scan = scan_article(
      R"(<link rel="stylesheet" href="style/main.css"><b>cat</b> )"
      R"(<a href="entry://dog#sense-2">a dog</a>)"
      R"(<a href="ENTRY://r%C3%A9sum%C3%A9">r</a><a href="entry://dog">again</a>)"
      R"(<a href="sound://snd/cat.mp3">play</a><img src="./img/Cat%20one.png">)"
      R"(<img src="/img/cat2.png"><img src="http://example.org/x.png"><img src="../up.png">)"
      R"(<a href="https://example.org/?a=1&amp;b=2">web</a><a href="entry://#only-part">x</a>)"
      R"html(<a href="javascript:alert(1)">js</a><script>var hidden = 1;</script><p>end</p>)html");
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(targets(*scan, LinkKind::entry), (std::vector<std::string>{"dog", "résumé"}));
  EXPECT_EQ(targets(*scan, LinkKind::external),
            (std::vector<std::string>{"https://example.org/?a=1&b=2"}));
  ASSERT_EQ(scan->links.size(), 3U);
  // Ids count the kept links of both kinds together: dog is 1, résumé 2 and the web address 3.
  EXPECT_EQ(scan->links[0].link_id, "1");
  EXPECT_EQ(scan->links[0].label, "a dog");
  EXPECT_EQ(scan->links[2].link_id, "3");
  // Slashes become backslashes, a leading "./" or "/" gives way to one backslash, and "%20" is
  // decoded.
  EXPECT_EQ(scan->resource_keys,
            (std::vector<std::string>{"\\style\\main.css", "\\snd\\cat.mp3", "\\img\\Cat one.png",
                                      "\\img\\cat2.png"}));
  // Dropped links still leave their labels in the text, the script body does not, and the
  // paragraph start adds a space.
  EXPECT_EQ(scan->text, "cat a dogragainplaywebxjs end");
}

TEST(ArticleScanTest, HostileMarkupStillScans) {
  // An empty text means that the text is not compared for that case; it does not mean that none is
  // expected.
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> entry_targets;
    std::string text;
  };
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += R"(<a href="entry://deep">deep</a>)";
  // Inputs with NUL bytes are built with an explicit length, since a plain literal would end at
  // the first NUL. Bad characters in a target become U+FFFD in two cases, yet a target of nothing
  // but "%FF" gives no link.
  const std::vector<Case> cases = {
      {"NUL bytes", std::string("a\0b<a href=\"entry://x\0y\">l</a>", 30), {"x\xEF\xBF\xBDy"}, ""},
      {"unclosed tags",
       R"(<b><i><a href="entry://one">one<a href="entry://two">two)",
       {"one", "two"},
       "onetwo"},
      {"broken attribute", R"(<a href="entry://q>q</a><p>after)", {}, ""},
      {"bad UTF-8 in a target", "<a href=\"entry://%FF\">x</a>", {}, "x"},
      {"deep nesting (tags past the cap are dropped)", deep, {}, "deep"},
      {"bytes that are no UTF-8 around broken tags",
       std::string("<//x\x00y\x22>\x5Cl<ta><d<>dog</\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                   "a><i\xFF\xDE\xE4><<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<&#"
                   "965466666666666666666666666666666666;</a>",
                   141),
       {},
       ""},
      {"lone surrogate escape", "<a href=\"entry://&#xD800;\">s</a>", {"\xEF\xBF\xBD"}, "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scan = scan_article(c.html);
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(targets(*scan, LinkKind::entry), c.entry_targets);
    if (!c.text.empty()) {
      EXPECT_EQ(scan->text, c.text);
    }
    EXPECT_TRUE(vorlane_model::text::is_valid_utf8(scan->text)) << scan->text;
    // A link may lack a label or a target, but not both.
    for (const auto& link : scan->links) EXPECT_FALSE(link.label.empty() && link.target.empty());
  }
}

TEST(ArticleScanTest, LinksAndResourcesUpToTheirCaps) {
  // Run at the cap and one over it; both must give the same result, so the surplus is dropped
  // without an error. The resource check also relies on kMaxArticleResources being no larger than
  // kMaxArticleLinks.
  for (const std::size_t count : {kMaxArticleLinks, kMaxArticleLinks + 1}) {
    SCOPED_TRACE(count);
    std::string html;
    for (std::size_t i = 0; i < count; ++i) {
      html += "<a href=\"entry://w" + std::to_string(i) + "\">w</a><img src=\"i" +
              std::to_string(i) + ".png\">";
    }
    auto scan = scan_article(html);
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->links.size(), kMaxArticleLinks);
    // The surplus is cut from the end: the last link kept is number cap - 1, counted from zero.
    EXPECT_EQ(scan->links.back().target, "w" + std::to_string(kMaxArticleLinks - 1));
    EXPECT_EQ(scan->resource_keys.size(), kMaxArticleResources);
  }
}

TEST(LinkRecordTest, MarkerTargetAndLineEnds) {
  EXPECT_EQ(link_target("@@@LINK=cat"), "cat");
  // Outer spaces and line ends go, the inner space stays.
  EXPECT_EQ(link_target("@@@LINK= big cat \r\n"), "big cat");
  // The length of 16 takes in the NUL and the junk behind it, and the target stops at the NUL.
  EXPECT_EQ(link_target(std::string("@@@LINK=cat\0junk", 16)), "cat");
  // An empty target still marks a link record, unlike nullopt, which marks an article.
  EXPECT_EQ(link_target("@@@LINK=\r\n"), "");
  // The marker has to open the record and is case-sensitive, as the next check shows.
  EXPECT_EQ(link_target("<p>@@@LINK=cat</p>"), std::nullopt);
  EXPECT_EQ(link_target("@@@link=cat"), std::nullopt);
}

}  // namespace
}  // namespace vorlane_mdx_import
