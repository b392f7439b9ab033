// Sanitising article HTML: a typical 100 KB dictionary article (nested
// spans, links, pictures) and a 5 MB one, each beside the plain baseline on
// the same text in the same run, the HTML parser's own parse and tree
// release, so the ratio shows what the rewriting and sanitising add. Also
// the whole opening of the 100 KB article from its package (the goal: under
// 5 ms). Each benchmark reports p50 and p95 of its samples in milliseconds.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "article_fixture.hpp"
#include "side_by_side.hpp"
#include "vorlane_host/article/html_render.hpp"
#include "vorlane_host/article/library_service.hpp"

namespace {

using vorlane_bench::sampled;
using vorlane_bench::versus;
using vorlane_model::article::ArticleResource;
using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;

std::string typical_article(std::size_t bytes) {
  std::string html;
  int i = 0;
  while (html.size() < bytes) {
    const std::string n = std::to_string(i++ % 50);
    html +=
        "<div class=\"dsl-indent dsl-indent-1\"><span class=\"dsl-color\" "
        "style=\"--dsl-color:green\"><b>" +
        n +
        ".</b></span> <span class=\"dsl-example\">"
        "<i>пример употребления слова</i> &mdash; <a href=\"entry://слово" +
        n + "\">слово" + n +
        "</a></span> <span class=\"dsl-comment\">(<abbr title=\"разг.\">"
        "разг.</abbr>)</span><img src=\"img/p" +
        n + ".png\"></div>\n";
  }
  return html;
}

std::vector<EntryLink> article_links() {
  std::vector<EntryLink> links;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    links.push_back({"l" + n, LinkKind::entry, "слово" + n, std::nullopt, "слово" + n});
  }
  return links;
}

std::vector<ArticleResource> article_resources() {
  std::vector<ArticleResource> resources;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    std::string id(64, '0');
    id.replace(64 - n.size(), n.size(), n);
    resources.push_back(
        {id, "\\img\\p" + n + ".png", "image/png", 10, "http://127.0.0.1:4711/t/" + id});
  }
  return resources;
}

// Against the parser's own parse and tree release of the same text.
void sanitise_against_parse(benchmark::State& state, std::size_t bytes) {
  const std::string html = typical_article(bytes);
  const auto links = article_links();
  const auto resources = article_resources();
  versus(
      state,
      [&] { benchmark::DoNotOptimize(vorlane_host::html::render(html, links, resources, false)); },
      [&] {
        GumboOptions options = kGumboDefaultOptions;
        options.fragment_context = GUMBO_TAG_DIV;
        options.max_errors = 0;
        GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        gumbo_destroy_output(&options, output);
      },
      "parse_");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_Sanitise100KB(benchmark::State& state) {
  sanitise_against_parse(state, 100 * 1024);
}
BENCHMARK(BM_Sanitise100KB)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_Sanitise5MB(benchmark::State& state) {
  sanitise_against_parse(state, 5 * 1024 * 1024);
}
BENCHMARK(BM_Sanitise5MB)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Sanitise10000Deep(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < 10'000; ++i) html += "<div><span>";
  html += "deep";
  const std::vector<EntryLink> links;
  const std::vector<ArticleResource> resources;
  sampled(state, [&] {
    benchmark::DoNotOptimize(vorlane_host::html::render(html, links, resources, false));
  });
}
BENCHMARK(BM_Sanitise10000Deep)->Iterations(20)->Unit(benchmark::kMillisecond);

// One tag of 160,000 distinct attributes (about 1.5 MB) beside a typical
// article of the same size in the same run: a ratio at or below one shows
// the time following the input's size, not the square of its attributes.
void BM_Sanitise160000Attributes(benchmark::State& state) {
  std::string flood = "<span";
  for (int i = 0; i < 160'000; ++i) flood += " a" + std::to_string(i) + "=\"1\"";
  flood += ">x</span>";
  const std::string typical = typical_article(flood.size());
  const auto links = article_links();
  const auto resources = article_resources();
  versus(
      state,
      [&] { benchmark::DoNotOptimize(vorlane_host::html::render(flood, links, resources, false)); },
      [&] {
        benchmark::DoNotOptimize(vorlane_host::html::render(typical, links, resources, false));
      },
      "typical_");
}
BENCHMARK(BM_Sanitise160000Attributes)->Iterations(10)->Unit(benchmark::kMillisecond);

// Reader to sanitised HTML: lease, package open, article read, resource
// lookups, rendering and the article lease.
void BM_OpenArticle100KB(benchmark::State& state) {
  vorlane_testing::TestFolder folder;
  auto engine = std::make_shared<vorlane_host::library::testing::FakeEngine>(folder / "packages");
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 50; ++i) {
    keys.push_back("img/p" + std::to_string(i) + ".png");
    files.emplace_back(keys.back(), "PNG" + std::to_string(i));
  }
  const auto ids = vorlane_host::library::testing::build_package(
      *engine, folder / "src", "d1", "v1", {{typical_article(100 * 1024), keys, article_links()}},
      files);
  vorlane_host::library::LibraryService service(engine);
  sampled(state, [&] {
    auto view = service.open_entry({"d1", "v1", ids[0]});
    if (!view) state.SkipWithError("open failed");
    service.release_article(view->lease_id);
  });
}
BENCHMARK(BM_OpenArticle100KB)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
