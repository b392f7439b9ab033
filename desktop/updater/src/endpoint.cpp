/*
 * Reads and writes the endpoint's JSON answer through one field table, so both directions use the
 * same keys. parse_endpoint() goes from the size limit to the JSON syntax, the exact shape and
 * then the values, and answers endpoint_error() for a failure at any stage.
 */
#include "vorlane_updater/endpoint.hpp"

#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/writer.hpp"
#include "vorlane_model/url/direct_https.hpp"
#include "vorlane_model/url/url.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace json = vorlane_model::json;

namespace {

constexpr auto kEndpointFields = json::record_fields(
    "EndpointUpdate", json::field("version", &EndpointUpdate::version),
    json::field("url", &EndpointUpdate::url), json::field("signature", &EndpointUpdate::signature));

// The text parses as a direct https address.
bool names_direct_https(std::string_view text) {
  const auto url = vorlane_model::url::parse(text);
  return url && vorlane_model::url::direct_https(*url);
}

}  // namespace

Result<EndpointUpdate> parse_endpoint(std::string_view bytes) {
  if (bytes.size() > kMaxEndpointBytes) return fail(endpoint_error());
  // A repeated key would leave it open which of its values counts.
  auto document = json::parse_document(bytes, {.refuse_any_repeated_key = true});
  if (!document) return fail(endpoint_error());
  const auto& root = document->value();
  // Only the array form's absence and the exact key set make it strict: the
  // table alone would skip unknown keys.
  if (!root.is_object() || root.size() != kEndpointFields.keys().size()) {
    return fail(endpoint_error());
  }
  // The table names three keys, so an object with two or four members has already been refused.
  auto update = kEndpointFields.read(document->root());
  // The URL needs no test for emptiness of its own, since it has to parse as a direct https
  // address.
  if (!update || update->version.empty() || update->signature.empty() ||
      update->signature.size() > kMaxSignatureText || !names_direct_https(update->url)) {
    return fail(endpoint_error());
  }
  return std::move(*update);
}

// Writes the fields without the checks of parse_endpoint(), so the result reads back only if the
// values meet them.
std::string endpoint_json(const EndpointUpdate& update) {
  std::string text;
  json::JsonWriter out(text);
  kEndpointFields.write(out, update);
  return text;
}

}  // namespace vorlane_updater
