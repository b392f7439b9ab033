/*
 * Accepts exactly kApiVersion; any other number, lower or higher, fails with
 * "unsupported_api_version".
 */
#include "vorlane_model/api/api_version.hpp"

namespace vorlane_model::api {

error::Result<void> require_api_version(std::uint32_t version) {
  if (version == kApiVersion) return {};
  return error::fail("unsupported_api_version", "Версия API не поддерживается");
}

}  // namespace vorlane_model::api
