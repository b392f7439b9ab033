#include "vorlane_desktop/module_service/export_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::export_jobs::InstalledExport;
using vorlane_desktop::module_service::ExportRequest;
using vorlane_desktop::module_service::FileExport;

constexpr std::array<std::string_view, 3> kSources = {"library", "dsl", "mdx"};

constexpr auto kFileExport = record_fields(
    "FileExport", field("selection_id", &FileExport::selection_id),
    field("encoding", &FileExport::encoding), field("name", &FileExport::name).optional());

JsonResult<ExportRequest::Source> read_source(const Node& tag) {
  if (!tag.value().is_string())
    return std::unexpected(invalid_type(tag.value(), "variant identifier"));
  const auto& name = tag.value().get_ref<const std::string&>();
  const auto* found = std::ranges::find(kSources, name);
  if (found == kSources.end()) return std::unexpected(unknown_variant(name, kSources));
  return static_cast<ExportRequest::Source>(found - kSources.begin());
}

JsonResult<ExportRequest> read_fields(ExportRequest::Source source, const Node& body) {
  if (source == ExportRequest::Source::library) {
    VORLANE_ASSIGN_OR_RETURN(auto library, Codec<InstalledExport>::read(body));
    return ExportRequest::library(std::move(library));
  }
  VORLANE_ASSIGN_OR_RETURN(auto files, kFileExport.read(body));
  return ExportRequest::files(source, std::move(files));
}

JsonResult<ExportRequest> read_object(const Node& node) {
  if (node.key_repeated("source")) return std::unexpected(duplicate_field("source"));
  auto tag = node.find("source");
  if (!tag) return std::unexpected(missing_field("source"));
  VORLANE_ASSIGN_OR_RETURN(auto source, read_source(*tag));
  return read_fields(source, node);
}

JsonResult<ExportRequest> read_array(const Node& node) {
  const Value& value = node.value();
  if (value.empty()) return std::unexpected(missing_field("source"));
  VORLANE_ASSIGN_OR_RETURN(auto source, read_source(node.element(0)));
  const Value rest(value.begin() + 1, value.end());
  return read_fields(source, node.child(rest));
}

}  // namespace

JsonResult<ExportRequest> Codec<ExportRequest>::read(const Node& node) {
  if (node.value().is_object()) return read_object(node);
  if (node.value().is_array()) return read_array(node);
  return std::unexpected(invalid_type(node.value(), "internally tagged enum ExportRequest"));
}

JsonResult<FileExport> Codec<FileExport>::read(const Node& node) {
  return kFileExport.read(node);
}

}  // namespace vorlane_model::json
