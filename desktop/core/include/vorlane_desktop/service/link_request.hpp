#pragma once

#include <string>

#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// A link followed inside an open article: the article and the link id its
// HTML carries.
struct LinkRequest {
  vorlane_model::entry::EntryRef origin;
  std::string link_id;

  friend bool operator==(const LinkRequest&, const LinkRequest&) = default;
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::service::LinkRequest> {
  static void write(JsonWriter& out, const vorlane_desktop::service::LinkRequest& value);
  static JsonResult<vorlane_desktop::service::LinkRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
