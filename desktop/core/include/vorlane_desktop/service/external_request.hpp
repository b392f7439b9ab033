#pragma once

#include <string>

#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// The data of `open_external`: a link of an article the page shows. The
// page never names an address itself; the engine resolves the link.
struct ExternalRequest {
  vorlane_model::entry::EntryRef origin;
  std::string link_id;
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

// Both keys required, others ignored; also [origin, link_id].
template <>
struct Codec<vorlane_desktop::service::ExternalRequest> {
  static void write(JsonWriter& out, const vorlane_desktop::service::ExternalRequest& request);
  static JsonResult<vorlane_desktop::service::ExternalRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
