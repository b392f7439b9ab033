/*
 * Links the JSON of host calls to typed records: it finds the "request" member of the arguments,
 * builds the empty reply and holds the codecs of five small records. Each record has one constexpr
 * field table that both its read and its write go through, so the two directions cannot drift
 * apart in their keys.
 */
#include "vorlane_desktop/module_service/host_arguments.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::module_service {

namespace detail {

// Gives a reference into args, or to one static null when args is no object or has no "request",
// so a caller need not tell these cases apart. For {"request": 5} it is the 5, for {} or [] it is
// null. The reference must not be used after args is gone.
const vorlane_model::json::Value& request_member(const vorlane_model::json::Value& args) {
  static const vorlane_model::json::Value kNull;
  if (!args.is_object()) return kNull;
  auto found = args.find("request");
  return found == args.end() ? kNull : *found;
}

}  // namespace detail

// Fixes the type for calls whose page request comes inside the service's ApiRequest envelope; a
// failed read goes back to the caller as it is.
vorlane_model::error::Result<service::ApiRequest<service::PageRequest>> api(
    const vorlane_model::json::Value& args) {
  return request_as<service::ApiRequest<service::PageRequest>>(args);
}

// An operation without a value still answers through the general reply, with NoData standing for
// the value.
vorlane_model::error::Result<vorlane_model::json::Value> reply() {
  return reply(service::NoData{});
}

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

namespace {

namespace records = vorlane_desktop::module_service::call_sync;

// The quoted keys are the JSON format itself: renaming one changes both what is accepted and what
// is written, whereas a C++ member can be renamed without touching the format.
constexpr auto kDiagnosticRequest =
    record_fields("DiagnosticRequest", field("id", &records::DiagnosticRequest::id),
                  field("offset", &records::DiagnosticRequest::offset));
constexpr auto kEditDictionary =
    record_fields("EditDictionary", field("id", &records::EditDictionary::id),
                  field("title", &records::EditDictionary::title),
                  field("description", &records::EditDictionary::description));
constexpr auto kFavoriteDictionary =
    record_fields("FavoriteDictionary", field("id", &records::FavoriteDictionary::id),
                  field("enabled", &records::FavoriteDictionary::enabled));
// after is the one field in these tables that may be left out.
constexpr auto kPage = record_fields("Page", field("after", &records::Page::after).optional());
constexpr auto kDictionaryDetails =
    record_fields("DictionaryDetails", field("id", &records::DictionaryDetails::id),
                  field("version", &records::DictionaryDetails::version));

}  // namespace

void Codec<records::DiagnosticRequest>::write(JsonWriter& out,
                                              const records::DiagnosticRequest& value) {
  kDiagnosticRequest.write(out, value);
}
void Codec<records::EditDictionary>::write(JsonWriter& out, const records::EditDictionary& value) {
  kEditDictionary.write(out, value);
}
void Codec<records::FavoriteDictionary>::write(JsonWriter& out,
                                               const records::FavoriteDictionary& value) {
  kFavoriteDictionary.write(out, value);
}
void Codec<records::Page>::write(JsonWriter& out, const records::Page& value) {
  kPage.write(out, value);
}
void Codec<records::DictionaryDetails>::write(JsonWriter& out,
                                              const records::DictionaryDetails& value) {
  kDictionaryDetails.write(out, value);
}

JsonResult<records::DiagnosticRequest> Codec<records::DiagnosticRequest>::read(const Node& node) {
  return kDiagnosticRequest.read(node);
}
JsonResult<records::EditDictionary> Codec<records::EditDictionary>::read(const Node& node) {
  return kEditDictionary.read(node);
}
JsonResult<records::FavoriteDictionary> Codec<records::FavoriteDictionary>::read(const Node& node) {
  return kFavoriteDictionary.read(node);
}
JsonResult<records::Page> Codec<records::Page>::read(const Node& node) {
  return kPage.read(node);
}
JsonResult<records::DictionaryDetails> Codec<records::DictionaryDetails>::read(const Node& node) {
  return kDictionaryDetails.read(node);
}

}  // namespace vorlane_model::json
