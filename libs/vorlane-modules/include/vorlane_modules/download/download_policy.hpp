#pragma once

#include <string>
#include <vector>

#include "vorlane_http/redirect_policy.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_modules::download {

// Where a package transfer may be redirected besides the origin of the
// entry's own address. Each element is an ASCII origin serialisation
// ("https://mirror.example", ":port" only for a port other than 443). The
// manager starts with an empty list; plain http is never allowed.
struct DownloadPolicy {
  std::vector<std::string> allowed_origins;
};

// At most this many addresses are requested per transfer: the entry's own
// and four redirects.
inline constexpr std::size_t kMaxRequestedUrls = 5;

// The redirect decision of one transfer whose first address is `entry_url`:
// follow only https targets within that origin or one of the policy's
// origins, and refuse the fifth redirect.
[[nodiscard]] vorlane_http::RedirectPolicy redirect_policy(const vorlane_model::url::Url& entry_url,
                                                           const DownloadPolicy& policy);

}  // namespace vorlane_modules::download
