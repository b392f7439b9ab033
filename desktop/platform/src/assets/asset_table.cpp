/*
 * Keeps the assets sorted by key so that a lookup is a binary search, and maps a request path to
 * the first key that fits, with the index page as the fallback.
 */
#include "vorlane_desktop_platform/assets/asset_table.hpp"

#include <algorithm>

namespace vorlane_desktop::platform {

AssetTable::AssetTable(std::vector<Asset> assets) : assets_(std::move(assets)) {
  std::ranges::sort(assets_, {}, &Asset::key);
}

const Asset* AssetTable::find(std::string_view key) const {
  auto found = std::ranges::lower_bound(assets_, key, {}, &Asset::key);
  if (found == assets_.end() || found->key != key) return nullptr;
  return &*found;
}

const Asset* AssetTable::resolve(std::string_view path) const {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string base = path.empty() ? std::string("index.html") : std::string(path);
  // The path "about" is tried as "/about", "/about.html" and "/about/index.html", in that order.
  for (const std::string& key : {"/" + base, "/" + base + ".html", "/" + base + "/index.html"}) {
    if (const Asset* asset = find(key)) return asset;
  }
  return find("/index.html");
}

}  // namespace vorlane_desktop::platform
