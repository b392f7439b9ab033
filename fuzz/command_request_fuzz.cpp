// The page's call arguments as the command bodies decode them: any bytes
// either give the request or the framework's refusal text for "request",
// never anything else, and a decoded envelope written out decodes again to
// the same request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/commands/import_selection.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/module_commands/panel_requests.hpp"
#include "vorlane_desktop/module_operation_commands/module_page_request.hpp"
#include "vorlane_desktop/module_operation_commands/operation_requests.hpp"
#include "vorlane_desktop/module_operation_commands/plan_source.hpp"
#include "vorlane_desktop/module_service/export_request.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/view_state.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/group_request.hpp"
#include "vorlane_desktop/service/link_request.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_model/jobs/import_request.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace json = vorlane_model::json;
using vorlane_desktop::dispatch::decode_argument;
using vorlane_desktop::service::ApiRequest;

namespace {

// The name `probe` here has to match the one handed to decode_argument below. Only this prefix is
// compared, so the decoder may word the reason after it freely.
constexpr std::string_view kRefusal = "invalid args `request` for command `probe`: ";

// Records without a writer (the page's plan sources and list requests are
// read, never written) are only decoded.
template <class R, bool kWritten = true>
void decode(const json::Value& arguments) {
  auto request = decode_argument<R>("probe", arguments);
  if (!request) {
    VORLANE_FUZZ_CHECK(request.error().starts_with(kRefusal));
    return;
  }
  // The round trip is compiled only for a type that has a writer and whose `data` can be compared
  // with itself. For the others the whole branch is discarded, so to_compact is never asked of
  // them.
  if constexpr (kWritten && requires { request->data == request->data; }) {
    // to_compact writes the record alone, while the decoder looks for it under "request", so the
    // text is wrapped again first: a record written as {"a":1} goes back in as
    // {"request":{"a":1}}.
    auto again = decode_argument<R>(
        "probe", json::parse_value(R"({"request":)" + json::to_compact(*request) + "}").value());
    // Comparing the two members one by one asks for equality of the payload only, not of the
    // envelope around it.
    VORLANE_FUZZ_CHECK(again && again->api_version == request->api_version &&
                       again->data == request->data);
  }
}

// A panel's view state: refused with one of its two codes, or kept as the
// six keys that check again to themselves.
void view_state(const json::Value& value) {
  // Takes any JSON value, since the caller passes whatever stands under "state", be it a number,
  // an array or null.
  auto kept = vorlane_desktop::module_service::validate_state(value);
  if (!kept) {
    VORLANE_FUZZ_CHECK(kept.error().code == "invalid_data" ||
                       kept.error().code == "module_state_incompatible");
    return;
  }
  // Null is a valid result too, and is tested first so that the size is asked only of an object.
  VORLANE_FUZZ_CHECK(kept->is_null() || (kept->is_object() && kept->size() == 6));
  // The second pass is compared with the first result, not with the input: validation may change
  // what the page sent, but its own output must come through unchanged.
  auto again = vorlane_desktop::module_service::validate_state(*kept);
  VORLANE_FUZZ_CHECK(again && *again == *kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is parsed once and each decoder below reads the same value through a const
  // reference, so their order does not matter. One input thus meets many request shapes and may be
  // accepted by some and refused by others.
  auto arguments = json::parse_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!arguments) return 0;
  decode<ApiRequest<vorlane_desktop::service::PageRequest>>(*arguments);
  decode<ApiRequest<vorlane_desktop::service::GroupRequest>>(*arguments);
  decode<ApiRequest<vorlane_desktop::service::LinkRequest>>(*arguments);
  decode<ApiRequest<vorlane_desktop::service::NoData>>(*arguments);
  decode<ApiRequest<std::string>>(*arguments);
  decode<ApiRequest<std::optional<std::string>>>(*arguments);
  decode<ApiRequest<vorlane_desktop::commands::SelectionOptions>>(*arguments);
  // These two are decoded without the ApiRequest envelope, so they are written and read again only
  // if they have a comparable `data` member themselves.
  decode<vorlane_model::search::SearchRequest>(*arguments);
  decode<vorlane_model::jobs::ImportRequest>(*arguments);
  decode<ApiRequest<vorlane_desktop::module_service::ExportRequest>>(*arguments);
  namespace host = vorlane_desktop::module_service::call_sync;
  decode<ApiRequest<host::DiagnosticRequest>>(*arguments);
  decode<ApiRequest<host::EditDictionary>>(*arguments);
  decode<ApiRequest<host::FavoriteDictionary>>(*arguments);
  decode<ApiRequest<host::Page>>(*arguments);
  decode<ApiRequest<host::DictionaryDetails>>(*arguments);
  namespace panel = vorlane_desktop::module_commands;
  decode<ApiRequest<panel::OpenUi>>(*arguments);
  decode<ApiRequest<panel::Ready>>(*arguments);
  decode<ApiRequest<panel::ViewState>>(*arguments);
  decode<ApiRequest<panel::Release>>(*arguments);
  decode<ApiRequest<panel::Cancel>>(*arguments);
  decode<ApiRequest<panel::UiCall>>(*arguments);
  namespace operations = vorlane_desktop::module_operation_commands;
  decode<ApiRequest<operations::StartOperation>>(*arguments);
  decode<ApiRequest<operations::CatalogUrls>>(*arguments);
  // The `false` here and on the next call switches the round trip off, as these payloads can be
  // read but not written.
  decode<ApiRequest<operations::PlanSource>, false>(*arguments);
  decode<ApiRequest<vorlane_desktop::module_operations::ModulePageRequest>, false>(*arguments);
  // The state is taken from the top level, beside "request" and not inside it, so one input can
  // exercise both. The key is looked up only once the value is known to be an object that holds
  // it.
  if (arguments->is_object() && arguments->contains("state")) view_state((*arguments)["state"]);
  return 0;
}
