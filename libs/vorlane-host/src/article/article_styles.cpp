/*
 * Assembles the text of an article's linked style sheets, with their image references replaced by
 * resource URIs. For each key from `article_css::links` the sheet is looked up, read within a size
 * limit and sanitized. During sanitizing the mapper adds the images it finds to `resources` and
 * notes the missing ones in `diagnostics`. A sheet that cannot be used is skipped, while HTML that
 * cannot be parsed fails the call.
 */
#include <algorithm>
#include <array>
#include <cstddef>

#include "vorlane_host/article/article_css.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_host::library {
namespace {

using vorlane_model::article::ArticleResource;
using vorlane_model::error::Result;
using vorlane_model::import::ImportDiagnostic;

// Caps the resource list and the diagnostics separately, counting entries the caller's lists
// already held.
constexpr std::size_t kMaxListed = 1'024;

// The file of a resource, read whole up to `limit` bytes; nothing when it
// cannot be found, opened or read, or holds more.
std::optional<std::string> read_bounded(LeasedReader& leased, std::string_view resource_id,
                                        std::size_t limit) {
  auto path = leased.reader.resource_path(resource_id);
  if (!path) return std::nullopt;
  const vorlane_model::fs::NotRegularErrors refusals{
      {"unsafe_resource_path", "Ожидался обычный файл внутри пакета"},
      {"unsafe_resource_path", "Ожидался обычный файл внутри пакета"}};
  auto file = vorlane_model::fs::open_regular_no_follow(*path, refusals);
  if (!file || file->size > limit) return std::nullopt;
  std::string text(static_cast<std::size_t>(file->size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    auto got = vorlane_model::fs::read_some(
        file->fd.get(),
        std::as_writable_bytes(std::span(text.data() + filled, text.size() - filled)));
    if (!got) return std::nullopt;
    // The file can turn out shorter than the size taken at opening; the text is then cut to what
    // was read.
    if (*got == 0) break;
    filled += *got;
  }
  text.resize(filled);
  return text;
}

// One message per key: a repeated key builds the same text and is found in the list.
void note_missing(std::vector<ImportDiagnostic>& diagnostics, const std::string& key) {
  std::string message = "Ресурс недоступен: " + key;
  if (diagnostics.size() >= kMaxListed) return;
  const bool known = std::any_of(diagnostics.begin(), diagnostics.end(),
                                 [&](const auto& d) { return d.message == message; });
  if (known) return;
  diagnostics.push_back({"missing_resource", std::move(message), std::nullopt, std::nullopt});
}

}  // namespace

Result<std::string> LibraryService::article_styles(
    LeasedReader& leased, std::string_view token, std::string_view html,
    std::vector<ArticleResource>& resources, std::vector<ImportDiagnostic>& diagnostics) const {
  VORLANE_ASSIGN_OR_RETURN(auto keys, article_css::links(html));
  std::string result;
  for (const auto& sheet_key : keys) {
    auto found = article_resource(leased, token, sheet_key);
    if (!found || !*found) continue;
    const ArticleResource sheet = **found;
    // Checks the recorded size before opening anything; `read_bounded` then holds the opened file
    // to the same limit.
    if (sheet.mime != "text/css" || sheet.bytes > article_css::kMaxStyleSheetBytes) continue;
    const auto text = read_bounded(leased, sheet.resource_id, article_css::kMaxStyleSheetBytes);
    if (!text || !vorlane_model::text::is_valid_utf8(*text)) continue;
    const auto mapper = [&](std::string_view reference) -> std::optional<std::string> {
      // Once the list is full every further URL becomes `none`, even one whose image is already
      // listed.
      if (resources.size() >= kMaxListed) return std::nullopt;
      // Relative references start from the sheet's own directory, not from the article.
      const auto key = article_css::local_reference(sheet_key, reference);
      if (!key) return std::nullopt;
      auto image = article_resource(leased, token, *key);
      if (!image || !*image) {
        note_missing(diagnostics, *key);
        return std::nullopt;
      }
      if (!(*image)->mime.starts_with("image/")) return std::nullopt;
      const bool listed = std::any_of(resources.begin(), resources.end(),
                                      [&](const auto& r) { return r.key == (*image)->key; });
      if (!listed) resources.push_back(**image);
      return (*image)->uri;
    };
    const std::string sanitized = article_css::sanitize(*text, mapper);
    // Stops at the first sheet that does not fit whole, so smaller ones after it are left out too
    // and the order has no gaps.
    if (result.size() + sanitized.size() > article_css::kMaxAssembledStyleBytes) break;
    result += sanitized;
    result.push_back('\n');
  }
  return result;
}

}  // namespace vorlane_host::library
