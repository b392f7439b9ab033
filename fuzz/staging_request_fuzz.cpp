// A panel's staging calls as "prepare_import_source" and
// "select_import_sources" read their arguments: any bytes give the request or
// one of the two refusals of a host call's data, and a request that reads is
// written out and reads again to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/prepare_source_request.hpp"
#include "vorlane_model/json/document.hpp"

namespace json = vorlane_model::json;
namespace staging = vorlane_desktop::module_service;

namespace {

template <class T>
void read_twice(const json::Value& arguments) {
  auto request = staging::data<T>(arguments);
  if (!request) {
    const auto& code = request.error().code;
    VORLANE_FUZZ_CHECK(code == "invalid_data" || code == "unsupported_api_version");
    return;
  }
  auto written = json::parse_value(R"({"request":{"api_version":1,"data":)" +
                                   json::to_compact(*request) + "}}");
  VORLANE_FUZZ_CHECK(written.has_value());
  auto again = staging::data<T>(*written);
  VORLANE_FUZZ_CHECK(again && *again == *request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto arguments = json::parse_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!arguments) return 0;
  read_twice<staging::prepare_source::Request>(*arguments);
  read_twice<staging::choose_source::Options>(*arguments);
  return 0;
}
