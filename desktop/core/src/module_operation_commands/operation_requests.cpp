/*
 * Reads the module management requests from JSON, and writes two of them. Plain records go
 * straight through a constexpr field table. A plan source is read in two stages: its "kind" text
 * is matched against a list of names, and the position found picks the table for the rest of the
 * object. That list and the switch over positions must therefore stay in the same order.
 */
#include "vorlane_desktop/module_operation_commands/operation_requests.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "vorlane_desktop/module_operation_commands/module_page_request.hpp"
#include "vorlane_desktop/module_operation_commands/plan_source.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/tagged_enum.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_model::json {

namespace {

namespace mc = vorlane_desktop::module_operation_commands;
using vorlane_desktop::module_operations::ModulePageRequest;

constexpr auto kStartOperation =
    record_fields("StartOperation", field("token", &mc::StartOperation::token),
                  field("after_jobs", &mc::StartOperation::after_jobs).defaulted());
// Both addresses must be present; their length is judged later, by the command's own check.
constexpr auto kCatalogUrls =
    record_fields("CatalogUrls", field("url", &mc::CatalogUrls::url),
                  field("signature_url", &mc::CatalogUrls::signature_url));
// All three fields are optional, so an empty object is a complete request.
constexpr auto kModulePageRequest =
    record_fields("ModulePageRequest", field("cursor", &ModulePageRequest::cursor).optional(),
                  field("module_id", &ModulePageRequest::module_id).optional(),
                  field("include", &ModulePageRequest::include).optional());

// The kinds' bodies; their names make the expectation "struct variant
// PlanSource::<Kind>".
constexpr auto kVersion = record_fields(
    "variant PlanSource::Version", field("request", &mc::PlanSource::Version::request),
    field("rollback", &mc::PlanSource::Version::rollback).defaulted());
// Without cascade the field keeps its default, so a caller that wants dependents handled
// differently has to send it.
constexpr auto kDisable = record_fields(
    "variant PlanSource::Disable", field("module_id", &mc::PlanSource::Disable::module_id),
    field("cascade", &mc::PlanSource::Disable::cascade).defaulted());
constexpr auto kRefresh = record_fields("variant PlanSource::Refresh",
                                        field("module_id", &mc::PlanSource::Refresh::module_id),
                                        field("version", &mc::PlanSource::Refresh::version));
constexpr auto kDiscard =
    record_fields("variant PlanSource::Discard", field("token", &mc::PlanSource::Discard::token));

// The position of a name is the index read_plan_kind receives: "refresh" stands at 2, and case 2
// reads with kRefresh. Reordering the names alone would read bodies with the wrong table.
constexpr std::array<std::string_view, 4> kKinds = {"version", "disable", "refresh", "discard"};

// One template serves the four tables, since each yields a different struct; the struct is then
// moved into the variant. A body that does not read returns its error unchanged.
template <class Table>
JsonResult<mc::PlanSource> read_kind(const Table& table, const Node& body) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, table.read(body));
  return mc::PlanSource{std::move(kind)};
}

JsonResult<mc::PlanSource> read_plan_kind(std::size_t index, const Node& body) {
  switch (index) {
    case 0:
      return read_kind(kVersion, body);
    case 1:
      return read_kind(kDisable, body);
    case 2:
      return read_kind(kRefresh, body);
    // Stands for index 3, "discard". A fifth name added without a case of its own would also land
    // here and be read as a discard.
    default:
      return read_kind(kDiscard, body);
  }
}

}  // namespace

void Codec<mc::StartOperation>::write(JsonWriter& out, const mc::StartOperation& value) {
  kStartOperation.write(out, value);
}
JsonResult<mc::StartOperation> Codec<mc::StartOperation>::read(const Node& node) {
  return kStartOperation.read(node);
}
void Codec<mc::CatalogUrls>::write(JsonWriter& out, const mc::CatalogUrls& value) {
  kCatalogUrls.write(out, value);
}
JsonResult<mc::CatalogUrls> Codec<mc::CatalogUrls>::read(const Node& node) {
  return kCatalogUrls.read(node);
}
JsonResult<ModulePageRequest> Codec<ModulePageRequest>::read(const Node& node) {
  return kModulePageRequest.read(node);
}
// For a "kind" of "disable" the index is 1, so module_id and cascade are read through kDisable and
// the result holds a PlanSource::Disable.
JsonResult<mc::PlanSource> Codec<mc::PlanSource>::read(const Node& node) {
  return read_internally_tagged<mc::PlanSource>(node, "kind", kKinds, "PlanSource", read_plan_kind);
}

}  // namespace vorlane_model::json
