#pragma once

#include <filesystem>
#include <vector>

#include "vorlane_mdx_import/record_output.hpp"
#include "vorlane_model/import/import_summary.hpp"

namespace vorlane_mdx_import {

// The staged files of one MDict dictionary: the MDX, and beside it its MDD
// volumes (in volume order) and style sheets, told apart by extension;
// other attachments are passed over.
struct DictionarySources {
  std::filesystem::path mdx;
  std::vector<std::filesystem::path> attachments;
};

// One import, in this order: the fingerprints of every source file (so the
// host sees a source changed since it was staged), the dictionary's
// metadata, the style sheets, the MDD resources, then the articles with
// their "@@@LINK=" alternates. Records whose keys are sealed with a user key
// (the header's Encrypted bit 0) fail with mdx_encrypted before anything
// else is read; reader faults of the files fail as `mdx_error`.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::import::ImportSummary> import_dictionary(
    const DictionarySources& sources, RecordOutput& output);

}  // namespace vorlane_mdx_import
