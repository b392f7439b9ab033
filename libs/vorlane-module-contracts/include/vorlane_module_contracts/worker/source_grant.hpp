#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_module_contracts::wire {

// The body of "start" and "inspect_archive": the files of one selection, the
// folder the worker works and writes its outbox in, and the import options.
// Only written here; `archive_member` is left out when none was chosen.
struct SourceGrantV1 {
  NativePathV1 main;
  std::vector<NativePathV1> attachments;
  NativePathV1 job_root;
  NativePathV1 scratch_dir;
  vorlane_model::import::ImportOptions options;
  std::optional<std::string> archive_member;

  [[nodiscard]] static vorlane_model::error::Result<SourceGrantV1> build(
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions& options, const std::filesystem::path& job_root);
};

}  // namespace vorlane_module_contracts::wire

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_contracts::wire::SourceGrantV1> {
  static void write(JsonWriter& out, const vorlane_module_contracts::wire::SourceGrantV1& grant);
};

}  // namespace vorlane_model::json
