#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "vorlane_desktop/export_jobs/module_exporter.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_desktop::export_jobs {

// The requested format of a library export; "mdx" when a request names none.
enum class ExportFormat { mdx, dsl };

// How to bind a target again for a retry: the export module's exact
// version, or nothing for the DSL writer.
struct ExportTargetBinding {
  std::optional<vorlane_module_contracts::manifest::ModuleRef> module;
};

// How one job's result is written: by the program's DSL writer, or by an
// export module bound for this job alone.
class ExportTarget {
 public:
  [[nodiscard]] static ExportTarget dsl() { return ExportTarget(nullptr); }
  [[nodiscard]] static ExportTarget module(std::unique_ptr<ModuleExporter> exporter) {
    return ExportTarget(std::move(exporter));
  }
  // "dsl" without touching `binder`; "mdx" through `binder` without a pin,
  // its error unchanged.
  [[nodiscard]] static vorlane_model::error::Result<ExportTarget> bind(
      ExportFormat format, const ExporterBinder& binder);
  // The binding again: the pinned version through `binder`, or the DSL
  // writer.
  [[nodiscard]] static vorlane_model::error::Result<ExportTarget> rebind(
      const ExportTargetBinding& binding, const ExporterBinder& binder);

  // Null for the DSL writer.
  [[nodiscard]] ModuleExporter* exporter() const { return exporter_.get(); }
  // "dictionary.mdx" or "dictionary.dsl".
  [[nodiscard]] std::string_view file_name() const;
  [[nodiscard]] ExportTargetBinding binding() const;

 private:
  explicit ExportTarget(std::unique_ptr<ModuleExporter> exporter)
      : exporter_(std::move(exporter)) {}
  std::unique_ptr<ModuleExporter> exporter_;
};

}  // namespace vorlane_desktop::export_jobs

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_desktop::export_jobs::ExportFormat> {
  static constexpr std::string_view type_name = "variant identifier";
  static constexpr std::array<std::string_view, 2> names = {"mdx", "dsl"};
};

}  // namespace vorlane_model::json
