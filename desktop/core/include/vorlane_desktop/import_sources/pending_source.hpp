#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_host/host/registered_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"

namespace vorlane_host {
class Host;
}

namespace vorlane_desktop::import_sources {

// One dictionary found inside a re-packed archive that the panel may pick.
struct ArchiveChoice {
  std::string name;                                        // the member name inside the archive
  vorlane_module_contracts::manifest::ModuleId module_id;  // the importer that would read it
  std::size_t index = 0;  // the archive's position in PendingSource::paths

  friend bool operator==(const ArchiveChoice&, const ArchiveChoice&) = default;
};

// An archive that the staging has re-packed: its position in the paths and
// its member names, as written.
struct PreparedArchive {
  std::size_t index = 0;
  std::vector<std::string> names;

  friend bool operator==(const PreparedArchive&, const PreparedArchive&) = default;
};

// The import source a panel is still staging: at most one per session, in
// its pending-source slot between a prompt (a ZIP password, a choice among
// an archive's dictionaries) and the panel's answer. Move-only; dropping it
// removes its workspace with everything staged there.
struct PendingSource {
  // The chosen paths; an archive's entry becomes its re-packed copy.
  std::vector<std::filesystem::path> paths;
  // The paths exactly as chosen, for display; never changed.
  std::vector<std::filesystem::path> originals;
  // Every re-packed archive, in the order they were prepared.
  std::vector<PreparedArchive> archives;
  // What the last archive prompt offered.
  std::vector<ArchiveChoice> choices;
  // Only this importer's formats count, when set.
  std::optional<vorlane_module_contracts::manifest::ModuleId> module_id;
  // The encoding of names inside archives, when the panel gave one.
  std::optional<vorlane_model::import::EncodingChoice> archive_encoding;
  // Made by the engine the first time a step needs one.
  std::optional<vorlane_host::Workspace> workspace;
  // The next position of `paths` the ZIP step examines; only moves forward.
  std::size_t next = 0;
  // Refused ZIP passwords for the archive at `next`.
  std::uint8_t attempts = 0;

  // `paths` as given and copied as the originals, nothing prepared yet.
  [[nodiscard]] static PendingSource make(
      std::vector<std::filesystem::path> paths,
      std::optional<vorlane_module_contracts::manifest::ModuleId> module_id);

  // The workspace folder, made through `engine` when there is none yet.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> ensure_workspace(
      vorlane_host::Host& engine);
  // The names recorded for the archive at `index`, when it was prepared.
  [[nodiscard]] const std::vector<std::string>* archive_names(std::size_t index) const;
  // Every path but the one at `index`, in order: what is attached to the
  // dictionary found there.
  [[nodiscard]] std::vector<std::filesystem::path> paths_besides(std::size_t index) const;
};

}  // namespace vorlane_desktop::import_sources
