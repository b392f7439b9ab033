/*
 * Joins a tag and a payload, in that order and without a separator, into one string.
 */
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::trust {

std::string message(std::string_view tag, std::string_view payload) {
  std::string bytes;
  bytes.reserve(tag.size() + payload.size());
  bytes.append(tag);
  bytes.append(payload);
  return bytes;
}

}  // namespace vorlane_modules::trust
