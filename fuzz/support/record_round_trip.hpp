#pragma once

#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_fuzz {

// What a record reader accepts, written compact and pretty, reads back as the
// same record, the compact text is a fixed point, and the JSON value form is
// that text's value (never null in place of a record).
template <class T>
void check_record_round_trip(std::string_view text) {
  namespace json = vorlane_model::json;
  auto first = json::from_text<T>(text);
  if (!first) return;
  const std::string compact = json::to_compact(*first);
  auto second = json::from_text<T>(compact);
  VORLANE_FUZZ_CHECK(second && *second == *first);
  VORLANE_FUZZ_CHECK(json::to_compact(*second) == compact);
  auto from_pretty = json::from_text<T>(json::to_pretty(*first));
  VORLANE_FUZZ_CHECK(from_pretty && *from_pretty == *first);
  auto value = json::parse_value(compact);
  VORLANE_FUZZ_CHECK(value && json::to_value(*first) == *value);
}

}  // namespace vorlane_fuzz
