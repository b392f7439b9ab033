#pragma once

#include <string>

#include "vorlane_model/entry/entry_ref.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::article {

// One article that a followed link could mean.
struct LinkCandidate {
  entry::EntryRef entry;
  std::string headword;
  std::string dictionary_title;

  friend bool operator==(const LinkCandidate&, const LinkCandidate&) = default;
};

}  // namespace vorlane_model::article

namespace vorlane_model::json {

template <>
struct Codec<article::LinkCandidate> {
  static void write(JsonWriter& out, const article::LinkCandidate& value);
};

}  // namespace vorlane_model::json
