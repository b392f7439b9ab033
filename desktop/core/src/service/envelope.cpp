/*
 * Supplies the parts of request reading that do not depend on the type of the data: the errors for
 * a badly shaped envelope and the reading of its version number. It also reads NoData, the data of
 * a request that carries none.
 */
#include <string>

#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/no_data.hpp"

namespace vorlane_desktop::service::detail {

namespace json = vorlane_model::json;

json::JsonError not_a_request(const json::Value& found) {
  return json::invalid_type(found, json::struct_expectation(kRequestName));
}

json::JsonError too_few_elements(std::size_t count) {
  return json::invalid_length(count, json::struct_expectation(kRequestName) + " with 2 elements");
}

json::JsonError too_many_elements(std::size_t count) {
  return json::invalid_length(count, "fewer elements in array");
}

// Reads the number without judging it; DesktopService tests whether the version is supported.
json::JsonResult<std::uint32_t> read_api_version(const json::Node& node) {
  return json::read_json<std::uint32_t>(node);
}

}  // namespace vorlane_desktop::service::detail

namespace vorlane_model::json {

// Accepts null and nothing else; an empty object or array is an error.
JsonResult<vorlane_desktop::service::NoData> Codec<vorlane_desktop::service::NoData>::read(
    const Node& node) {
  if (!node.value().is_null()) return std::unexpected(invalid_type(node.value(), "unit"));
  return vorlane_desktop::service::NoData{};
}

}  // namespace vorlane_model::json
