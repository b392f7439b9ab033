/*
 * Decides whether a UI module may be registered, from the resource server's origin and the
 * module's manifest alone. Neither check touches the file system, so both can run before any
 * session place or path is looked at.
 */
#include "registration_checks.hpp"

#include <algorithm>

#include "asset_errors.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::module_assets {

using vorlane_model::error::Result;

Result<void> check_resource_origin(std::string_view origin) {
  const auto url = vorlane_model::url::parse(origin);
  const bool fits = url && url->scheme == "http" && url->host == "127.0.0.1" && url->port &&
                    !url->opaque_path && url->pathname() == "/" && !url->query && !url->fragment &&
                    url->username.empty() && url->password.empty();
  if (!fits) return std::unexpected(asset_invalid());
  return {};
}

Result<void> check_ui_profile(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest) {
  using vorlane_module_contracts::manifest::ModuleFile;
  const auto& files = manifest.files;
  const auto ends = [](std::string_view suffix) {
    return [suffix](const ModuleFile& file) { return file.path.ends_with(suffix); };
  };
  // One ".js" file in all, plus an entrypoint that ends in ".js" and is listed, means the
  // entrypoint is that one script. ".mjs" needs its own test because "a.mjs" does not end in
  // ".js". So main.js, main.css and logo.png pass with main.js as entrypoint; a second script or
  // style sheet fails.
  const bool fits =
      manifest.kind == vorlane_module_contracts::manifest::ModuleKind::ui &&
      manifest.entrypoint.ends_with(".js") &&
      std::ranges::none_of(files, [](const ModuleFile& file) { return file.executable; }) &&
      std::ranges::none_of(files, ends(".mjs")) && std::ranges::count_if(files, ends(".js")) == 1 &&
      std::ranges::any_of(
          files, [&](const ModuleFile& file) { return file.path == manifest.entrypoint; }) &&
      std::ranges::count_if(files, ends(".css")) <= 1;
  if (!fits) {
    return vorlane_model::error::fail("module_ui_profile_invalid",
                                      "UI v1 требует один IIFE JS и не более одного CSS");
  }
  return {};
}

}  // namespace vorlane_desktop::module_assets
