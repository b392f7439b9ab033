#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlane_model::import {

// The prepared input of an import. A plain value: copies are deep.
struct SourceSelection {
  // The dictionary file or the archive.
  std::filesystem::path main;
  // Companion files (an MDX source's .mdd and .css), in staging order.
  std::vector<std::filesystem::path> attachments;
  // Reserved for the import's temporary files.
  std::filesystem::path scratch_dir;
  // The archive member chosen for import, when there is one.
  std::optional<std::string> archive_member;

  friend bool operator==(const SourceSelection&, const SourceSelection&) = default;
};

}  // namespace vorlane_model::import
