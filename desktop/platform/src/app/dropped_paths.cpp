/*
 * Walks a dropped URI list line by line and collects local paths in list order; a line that cannot
 * be used is skipped without failing the rest.
 */
#include "vorlane_desktop_platform/app/dropped_paths.hpp"

#include "vorlane_model/url/percent.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::platform {

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    auto url = vorlane_model::url::parse(line);
    if (!url || url->scheme != "file") continue;
    if (url->host && !url->host->empty() && *url->host != "localhost") continue;
    // Decoded only after parsing, so an escaped "%23" stays part of the file name instead of
    // starting a fragment.
    paths.push_back(vorlane_model::url::percent_decode(url->pathname()));
  }
  return paths;
}

}  // namespace vorlane_desktop::platform
