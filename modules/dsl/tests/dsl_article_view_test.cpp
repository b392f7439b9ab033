// An imported article as the host shows it: its built-in classes, links and
// media survive the host's article sanitiser.
#include <gtest/gtest.h>

#include <string>

#include "dsl_fixture.hpp"
#include "vorlane_host/article/html_render.hpp"

namespace vorlane_dsl {
namespace {

bool has(const std::string& html, std::string_view piece) {
  return html.find(piece) != std::string::npos;
}

// The card has one piece for each class, link or media reference checked below, and the test fails
// if either the import or the host's rendering drops one of them.
TEST(DslArticleViewTest, TheHostKeepsTheClassesLinksAndMediaOfAnImportedArticle) {
  vorlane_testing::TestFolder folder;
  testing::write_bytes(folder / "d.dsl",
                       "кот\n\t[m1][trn]cat[/trn] [ex]ex[/ex] [com]c[/com] [c blue]b[/c] "
                       "[ref]пёс[/ref] [url]https://e.org/[/url] [s]img/a b.png[/s] "
                       "[s]m.wav[/s][/m]\n");
  // The archive takes the dictionary's file name plus ".files.zip" and must exist before the
  // import, because no argument names it. One member has a folder and a blank in its name, so the
  // key must pass through to the rendered address unchanged.
  testing::write_zip(folder / "d.dsl.files.zip", {{"img/a b.png", "P"}, {"m.wav", "W"}});
  auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  const auto& entry = imported.output.entries.at(0);
  std::vector<vorlane_model::article::ArticleResource> resources;
  // This loop stands in for the host's resource list: the id is "r-" plus the key, so m.wav
  // becomes "r-m.wav" and appears under that id in the expected fragments.
  for (const auto& key : entry.resource_keys) {
    resources.push_back({"r-" + key, key, key.ends_with(".png") ? "image/png" : "audio/wav", 1,
                         "http://127.0.0.1:1/lease/r-" + key});
  }
  auto shown = vorlane_host::html::render(entry.html, entry.links, resources, false);
  ASSERT_TRUE(shown) << shown.error();
  // Link ids follow the order in the card: the [ref] is l1 and the [url] is l2.
  for (const std::string_view kept :
       {"class=\"dsl-article\"", "class=\"dsl-headword\"", "class=\"dsl-indent dsl-indent-1\"",
        "class=\"dsl-translation\"", "class=\"dsl-example\"", "class=\"dsl-comment\"",
        "style=\"--dsl-color:blue\"", "data-link-id=\"l1\"", "data-link-id=\"l2\"",
        "src=\"http://127.0.0.1:1/lease/r-img/a b.png\"", "data-resource-id=\"r-m.wav\""}) {
    EXPECT_TRUE(has(*shown, kept)) << kept << "\n" << *shown;
  }
}

}  // namespace
}  // namespace vorlane_dsl
