#pragma once

#include <string>

#include "vorlane_storage/catalog/catalog_records.hpp"

namespace vorlane_search::index {

// One dictionary version of the library, as the index keys its segments.
using VersionKey = vorlane_storage::catalog::VersionKey;

// The readiness of one segment: a dictionary version within a generation.
struct SegmentRef {
  std::string generation;
  std::string dictionary_id;
  std::string dictionary_version;
  bool headwords_ready = false;
  bool fts_ready = false;

  friend bool operator==(const SegmentRef&, const SegmentRef&) = default;
};

}  // namespace vorlane_search::index
