#pragma once

#include <cstdint>
#include <string>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"
#include "vorlane_modules/installer/space_estimate.hpp"

namespace vorlane_desktop::module_operations {

// What the page shows of a reviewed plan.
struct PlanSummary {
  std::uint64_t base_revision = 0;
  vorlane_module_contracts::manifest::ModuleSet previous;
  vorlane_module_contracts::manifest::ModuleSet next;
  std::uint64_t download_bytes = 0;
  vorlane_modules::installer::ModuleSpaceEstimate space;
};

// The answer to every plan request: the token under which the plan waits
// for its start, the plan, and the library work counted at review time.
struct PlanReview {
  std::string token;  // random UUID v4
  PlanSummary plan;
  std::uint64_t active_jobs = 0;
};

}  // namespace vorlane_desktop::module_operations

namespace vorlane_model::json {

// "base_revision", "previous", "next", "download_bytes", "space". Written only.
template <>
struct Codec<vorlane_desktop::module_operations::PlanSummary> {
  static void write(JsonWriter& out, const vorlane_desktop::module_operations::PlanSummary& plan);
};
// "token", "plan", "active_jobs". Written only.
template <>
struct Codec<vorlane_desktop::module_operations::PlanReview> {
  static void write(JsonWriter& out, const vorlane_desktop::module_operations::PlanReview& review);
};

}  // namespace vorlane_model::json
