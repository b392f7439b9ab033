/*
 * Accepts a ZIP entry name when each part between slashes passes legal_file_name, with backslashes
 * counted as slashes and trailing slashes ignored.
 */
#include "vorlane_desktop/import_sources/legal_names.hpp"

#include <string>

namespace vorlane_desktop::import_sources {

bool legal_zip_name(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  while (!slashed.empty() && slashed.back() == '/') slashed.pop_back();
  // A name made only of slashes ends here.
  if (slashed.empty()) return false;
  std::string_view rest(slashed);
  while (true) {
    const auto cut = rest.find('/');
    if (!legal_file_name(rest.substr(0, cut))) return false;
    if (cut == std::string_view::npos) return true;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace vorlane_desktop::import_sources
