// The article sanitiser in both modes. The first byte picks the mode, the
// rest is the article's HTML. The output, read back by the HTML parser as the
// page will read it, must hold nothing outside the whitelist, and sanitising
// it again must keep it inside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vorlane_host/article/html_render.hpp"
#include "whitelist_check.hpp"

namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::entry::EntryLink;
using vorlane_model::entry::LinkKind;

const std::vector<ArticleResource>& resources() {
  static const std::vector<ArticleResource> list = {
      {std::string(64, 'a'), "\\img\\a.png", "image/png", 1,
       "http://127.0.0.1:4711/t/" + std::string(64, 'a')},
      {std::string(64, 'b'), "\\s.wav", "audio/wav", 1,
       "http://127.0.0.1:4711/t/" + std::string(64, 'b')},
  };
  return list;
}

const std::vector<EntryLink>& links() {
  static const std::vector<EntryLink> list = {
      {"l1", LinkKind::entry, "a", std::nullopt, "a"},
      {"l2", LinkKind::external, "https://example.com/", std::nullopt, "e"},
      {"l3", LinkKind::external, "javascript:alert(1)", std::nullopt, "j"},
  };
  return list;
}

vorlane_host::html::testing::Admitted admitted(bool mdx) {
  vorlane_host::html::testing::Admitted result{mdx, {"l1", "l2", "l3"}, {}, {}};
  for (const auto& resource : resources()) {
    result.resource_ids.insert(resource.resource_id);
    result.resource_urls.insert(resource.uri);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool mdx = (data[0] & 1) != 0;
  const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
  auto out = vorlane_host::html::render(html, links(), resources(), mdx);
  if (!out) {
    VORLANE_FUZZ_CHECK(out.error().code == "invalid_article_html");
    return 0;
  }
  const auto problem = vorlane_host::html::testing::whitelist_problem(*out, admitted(mdx));
  if (problem) std::fprintf(stderr, "outside the whitelist: %s\n", problem->c_str());
  VORLANE_FUZZ_CHECK(!problem);
  auto again = vorlane_host::html::render(*out, links(), resources(), mdx);
  VORLANE_FUZZ_CHECK(again.has_value());
  VORLANE_FUZZ_CHECK(!vorlane_host::html::testing::whitelist_problem(*again, admitted(mdx)));
  return 0;
}
