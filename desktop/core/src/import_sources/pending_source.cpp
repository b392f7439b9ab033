/*
 * Starts a pending import with two equal lists of its paths, creates its workspace on the first
 * request and answers lookups by source position.
 */
#include "vorlane_desktop/import_sources/pending_source.hpp"

#include <utility>

#include "vorlane_host/host/host.hpp"

namespace vorlane_desktop::import_sources {

PendingSource PendingSource::make(
    std::vector<std::filesystem::path> paths,
    std::optional<vorlane_module_contracts::manifest::ModuleId> module_id) {
  PendingSource pending;
  // Copied before the move below, which may empty the parameter.
  pending.originals = paths;
  pending.paths = std::move(paths);
  pending.module_id = std::move(module_id);
  return pending;
}

vorlane_model::error::Result<std::filesystem::path> PendingSource::ensure_workspace(
    vorlane_host::Host& engine) {
  // A failed creation leaves this unset, so a later call tries again.
  if (!workspace) {
    auto made = engine.import_workspace();
    if (!made) return std::unexpected(std::move(made).error());
    workspace.emplace(std::move(*made));
  }
  return workspace->path();
}

// The pointer goes into `archives` and can dangle once that list changes.
const std::vector<std::string>* PendingSource::archive_names(std::size_t index) const {
  for (const auto& archive : archives) {
    if (archive.index == index) return &archive.names;
  }
  return nullptr;
}

// An index past the end leaves out nothing.
std::vector<std::filesystem::path> PendingSource::paths_besides(std::size_t index) const {
  std::vector<std::filesystem::path> others;
  for (std::size_t at = 0; at < paths.size(); ++at) {
    if (at != index) others.push_back(paths[at]);
  }
  return others;
}

}  // namespace vorlane_desktop::import_sources
