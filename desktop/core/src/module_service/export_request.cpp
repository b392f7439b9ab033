/*
 * Reads the JSON of an export request into an ExportRequest. The "source" tag selects the shape:
 * "library" takes the fields of an InstalledExport, while "dsl" and "mdx" share those of a
 * FileExport and differ only in the source kept with them.
 */
#include "vorlane_desktop/module_service/export_request.hpp"

#include <array>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/tagged_enum.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::export_jobs::InstalledExport;
using vorlane_desktop::module_service::ExportRequest;
using vorlane_desktop::module_service::FileExport;

// The position of a name is cast straight to ExportRequest::Source, so the order must follow the
// enum: "dsl" is index 1 and becomes the enumerator whose value is 1.
constexpr std::array<std::string_view, 3> kSources = {"library", "dsl", "mdx"};

// A request without "name" still reads; the other two fields are required.
constexpr auto kFileExport = record_fields(
    "FileExport", field("selection_id", &FileExport::selection_id),
    field("encoding", &FileExport::encoding), field("name", &FileExport::name).optional());

JsonResult<ExportRequest> read_fields(ExportRequest::Source source, const Node& body) {
  if (source == ExportRequest::Source::library) {
    VORLANE_ASSIGN_OR_RETURN(auto library, Codec<InstalledExport>::read(body));
    return ExportRequest::library(std::move(library));
  }
  VORLANE_ASSIGN_OR_RETURN(auto files, kFileExport.read(body));
  return ExportRequest::files(source, std::move(files));
}

}  // namespace

JsonResult<ExportRequest> Codec<ExportRequest>::read(const Node& node) {
  return read_internally_tagged<ExportRequest>(
      node, "source", kSources, "ExportRequest", [](std::size_t index, const Node& body) {
        return read_fields(static_cast<ExportRequest::Source>(index), body);
      });
}

JsonResult<FileExport> Codec<FileExport>::read(const Node& node) {
  return kFileExport.read(node);
}

}  // namespace vorlane_model::json
