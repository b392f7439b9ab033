#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/url/url.hpp"

namespace vorlane_http {

// A GET request. The client always sends "Accept-Encoding: identity", so the
// body's bytes are the resource's bytes; a caller's header may not set it.
// The caller's headers go with every redirect the policy lets through.
struct Request {
  vorlane_model::url::Url url;  // its fragment is not sent
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace vorlane_http
