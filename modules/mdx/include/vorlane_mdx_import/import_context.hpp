#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_mdx_import/record_output.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_mdx_import {

// Diagnostics delivered per import; further ones are only counted, so a
// dictionary with a fault in every card cannot flood the job's record.
inline constexpr std::uint64_t kMaxDiagnostics = 1000;

// What the steps of one import share: the output, the name of the file
// being read and the warning count.
class ImportContext {
 public:
  explicit ImportContext(RecordOutput& output) : output_(output) {}

  [[nodiscard]] RecordOutput& output() { return output_; }
  [[nodiscard]] const std::string& source_name() const { return source_name_; }
  void set_source_name(std::string name) { source_name_ = std::move(name); }

  // One warning about the file being read, at `line` (an ordinal + 1).
  [[nodiscard]] vorlane_model::error::Result<void> warn(std::string_view code,
                                                        std::string_view message,
                                                        std::optional<std::uint64_t> line = {});
  [[nodiscard]] std::uint64_t warnings() const { return warnings_; }

  // Font sources and inline-style pictures met so far, which the page turns
  // into `none`.
  void count_unshown_style_sources(std::uint64_t count) { unshown_style_sources_ += count; }
  // One warning for the whole dictionary naming how many there were, when
  // there were any; it is delivered past kMaxDiagnostics, being the only
  // word a person gets on why the articles look different.
  [[nodiscard]] vorlane_model::error::Result<void> report_unshown_style_sources();

 private:
  RecordOutput& output_;
  std::string source_name_;
  std::uint64_t warnings_ = 0;
  std::uint64_t unshown_style_sources_ = 0;
};

}  // namespace vorlane_mdx_import
