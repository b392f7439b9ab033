/*
 * Renders each article of the corpus folder in DSL and MDX mode and holds the result against its
 * saved text and the whitelist, then renders that result again and checks the whitelist once more.
 * Links and resources are the same fixed lists for every article, and the whitelist check is built
 * from them too. The saved files may contain their ids and addresses, so changing a list can call
 * for new expected files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorlane_host/article/html_render.hpp"
#include "whitelist_check.hpp"

namespace vorlane_host::html {
namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;

// Every corpus article is rendered with these links and resources.
std::vector<ArticleResource> corpus_resources() {
  return {
      {std::string(64, 'a'), "\\img\\cat.png", "image/png", 10,
       "http://127.0.0.1:4711/t/" + std::string(64, 'a')},
      {std::string(64, 'b'), "\\x", "audio/wav", 20,
       "http://127.0.0.1:4711/t/" + std::string(64, 'b')},
  };
}

// Includes a listed javascript address, so the renderer also meets one that is in the list.
std::vector<EntryLink> corpus_links() {
  return {
      {"l1", LinkKind::entry, "кот", std::nullopt, "кот"},
      {"l2", LinkKind::external, "https://example.com/a", std::nullopt, "e"},
      {"l3", LinkKind::external, "mailto:a@example.com", std::nullopt, "m"},
      {"l4", LinkKind::external, "javascript:alert(1)", std::nullopt, "j"},
  };
}

// Binary mode keeps line ends as stored, since the text is compared byte for byte. A file that
// cannot be opened reads as empty, so a missing expected file shows up as a mismatch.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

testing::Admitted admitted(bool mdx) {
  testing::Admitted result{mdx, {}, {}, {}};
  for (const auto& link : corpus_links()) result.link_ids.insert(link.link_id);
  for (const auto& resource : corpus_resources()) {
    result.resource_ids.insert(resource.resource_id);
    result.resource_urls.insert(resource.uri);
  }
  return result;
}

// Each article has its expected output in both modes beside it. Setting
// VORLANE_WRITE_EXPECTED writes the current output instead, for review.
TEST(HostileCorpusTest, EveryArticleMatchesItsExpectedOutputAndTheWhitelist) {
  const std::filesystem::path folder = VORLANE_ARTICLE_CORPUS;
  // Being set is enough; the value is not looked at.
  const bool write = std::getenv("VORLANE_WRITE_EXPECTED") != nullptr;
  const auto resources = corpus_resources();
  const auto links = corpus_links();
  std::size_t articles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto& path = entry.path();
    // Takes a.html but not a.b.html, whose stem a.b still has an extension.
    if (path.extension() != ".html" || path.stem().extension() != "") continue;
    ++articles;
    const std::string html = read_file(path);
    for (const bool mdx : {false, true}) {
      auto out = render(html, links, resources, mdx);
      ASSERT_TRUE(out) << path;
      auto expected_path = path;
      // For cat.html this gives cat.mdx.expected or cat.dsl.expected.
      expected_path.replace_extension(mdx ? ".mdx.expected" : ".dsl.expected");
      if (write) {
        std::ofstream(expected_path, std::ios::binary) << *out;
      } else {
        EXPECT_EQ(*out, read_file(expected_path)) << expected_path;
      }
      EXPECT_EQ(testing::whitelist_problem(*out, admitted(mdx)), std::nullopt) << path;
      // A second pass changes nothing: the output is already what it admits.
      auto again = render(*out, links, resources, mdx);
      ASSERT_TRUE(again);
      EXPECT_EQ(testing::whitelist_problem(*again, admitted(mdx)), std::nullopt) << path;
    }
  }
  // Guards against a wrong or empty folder, with which the loop would check nothing and pass.
  EXPECT_GE(articles, 50u);
}

}  // namespace
}  // namespace vorlane_host::html
