#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlane_desktop::platform {

// The local paths of a "text/uri-list" drop (RFC 2483): one URI a line,
// "#" lines are comments; only file: URIs of this machine (no host or
// "localhost") count, percent-decoded. Others are skipped.
[[nodiscard]] std::vector<std::string> paths_from_uri_list(std::string_view list);

}  // namespace vorlane_desktop::platform
