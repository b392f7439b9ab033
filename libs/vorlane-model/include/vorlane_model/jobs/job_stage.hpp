#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// A job's stage; the declaration order is the stage's code, and the catalog
// selects stored jobs by the stage's name, so both are stored formats.
enum class JobStage {
  queued,
  preparing,
  building_package,
  package_verified,
  package_published,
  indexing_headwords,
  headwords_verified,
  activating,
  active_fts_pending,
  indexing_fts,
  ready,
  cancelled,
  failed,
  interrupted,
};

// Running or waiting: every stage below "ready".
[[nodiscard]] constexpr bool is_unfinished(JobStage stage) {
  return stage < JobStage::ready;
}

// A job may be run again from "cancelled", "failed" and "interrupted".
[[nodiscard]] constexpr bool can_retry(JobStage stage) {
  return stage > JobStage::ready;
}

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

template <>
struct EnumNames<jobs::JobStage> {
  static constexpr std::string_view type_name = "JobStage";
  static constexpr std::array<std::string_view, 14> names = {"queued",
                                                             "preparing",
                                                             "building_package",
                                                             "package_verified",
                                                             "package_published",
                                                             "indexing_headwords",
                                                             "headwords_verified",
                                                             "activating",
                                                             "active_fts_pending",
                                                             "indexing_fts",
                                                             "ready",
                                                             "cancelled",
                                                             "failed",
                                                             "interrupted"};
};

}  // namespace vorlane_model::json
