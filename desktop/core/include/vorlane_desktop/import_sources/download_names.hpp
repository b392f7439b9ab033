#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::import_sources {

// The file name a Content-Disposition value offers, as found, not yet
// checked: only a value of visible ASCII and tabs is read; of its pieces
// (split at ";", trimmed) the first "filename*" whose value begins
// "UTF-8''" (or "utf-8''") gives the rest percent-decoded, when that is
// UTF-8; only when there is none, the first "filename" gives its value
// without surrounding double quotes. Names compare without case.
[[nodiscard]] std::optional<std::string> disposition_file_name(std::string_view value);

// The link's last path segment percent-decoded, when `legal_file_name`
// accepts it (so it is UTF-8 and not empty).
[[nodiscard]] std::optional<std::string> link_file_name(const vorlane_model::url::Url& link);

// The name a download is saved under: the disposition's name when legal,
// else the link's, else "dictionary.zip".
[[nodiscard]] std::string download_file_name(std::optional<std::string_view> disposition,
                                             const vorlane_model::url::Url& link);

}  // namespace vorlane_desktop::import_sources
