#include "vorlane_model/url/origin.hpp"

namespace vorlane_model::url {

std::optional<std::string> serialized_origin(const Url& url) {
  if (!url.host || url.host->empty()) return std::nullopt;
  std::string text = url.scheme + "://" + *url.host;
  // The parser drops a port equal to the scheme's default, so any port left
  // is one the serialisation must show.
  if (url.port) text += ":" + std::to_string(*url.port);
  return text;
}

}  // namespace vorlane_model::url
