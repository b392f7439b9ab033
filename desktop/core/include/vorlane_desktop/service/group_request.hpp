#pragma once

#include <string>
#include <vector>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::service {

// A dictionary group to create or replace whole; the caller chooses the id
// of a new group.
struct GroupRequest {
  std::string group_id;
  std::string title;
  std::vector<std::string> dictionary_ids;

  friend bool operator==(const GroupRequest&, const GroupRequest&) = default;
};

}  // namespace vorlane_desktop::service

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::service::GroupRequest> {
  static void write(JsonWriter& out, const vorlane_desktop::service::GroupRequest& value);
  static JsonResult<vorlane_desktop::service::GroupRequest> read(const Node& node);
};

}  // namespace vorlane_model::json
