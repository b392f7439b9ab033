/*
 * Builds the rule for redirects during a package download. A hop is followed only over https, to
 * the entry's own origin or a listed one, while the count of visited addresses is below its limit.
 */
#include "vorlane_modules/download/download_policy.hpp"

#include <algorithm>
#include <optional>

#include "vorlane_model/url/origin.hpp"

namespace vorlane_modules::download {
namespace {

constexpr const char* kTooMany = "Слишком много перенаправлений";
constexpr const char* kUntrusted = "Перенаправление на недоверенный origin";

}  // namespace

vorlane_http::RedirectPolicy redirect_policy(const vorlane_model::url::Url& entry_url,
                                             const DownloadPolicy& policy) {
  std::optional<std::string> home = vorlane_model::url::serialized_origin(entry_url);
  // The origin and the list are captured by value, so the rule does not depend on the arguments'
  // lifetime.
  return [home, allowed = policy.allowed_origins](const vorlane_http::RedirectStep& step) {
    using vorlane_http::RedirectDecision;
    if (step.visited.size() >= kMaxRequestedUrls) return RedirectDecision::refuse(kTooMany);
    if (step.target.scheme != "https") return RedirectDecision::refuse(kUntrusted);
    std::optional<std::string> origin = vorlane_model::url::serialized_origin(step.target);
    // Both origins are optional, and two empty ones would compare equal below.
    if (!origin) return RedirectDecision::refuse(kUntrusted);
    if (origin == home || std::ranges::find(allowed, *origin) != allowed.end()) {
      return RedirectDecision::follow();
    }
    return RedirectDecision::refuse(kUntrusted);
  };
}

}  // namespace vorlane_modules::download
