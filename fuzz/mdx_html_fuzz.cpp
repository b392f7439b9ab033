// The MDX importer's scan of an article's markup for links and resource
// keys. Every link target and label and the text must be UTF-8 the package
// takes, link ids must count from 1, every resource key must be one the
// package builder accepts unchanged, and the caps must hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_mdx_import/article_scan.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_storage/package/resource_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  auto scan = vorlane_mdx_import::scan_article(html);
  if (!scan) {
    VORLANE_FUZZ_CHECK(scan.error().code == "invalid_article_html");
    return 0;
  }
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(scan->text));
  VORLANE_FUZZ_CHECK(scan->links.size() <= vorlane_mdx_import::kMaxArticleLinks);
  VORLANE_FUZZ_CHECK(scan->resource_keys.size() <= vorlane_mdx_import::kMaxArticleResources);
  for (std::size_t i = 0; i < scan->links.size(); ++i) {
    const auto& link = scan->links[i];
    VORLANE_FUZZ_CHECK(link.link_id == std::to_string(i + 1));
    VORLANE_FUZZ_CHECK(!link.target.empty());
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(link.target));
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(link.label));
  }
  for (const auto& key : scan->resource_keys) {
    auto canonical = vorlane_storage::package::safe_resource_key(key);
    VORLANE_FUZZ_CHECK(canonical.has_value() && *canonical == key);
  }
  return 0;
}
