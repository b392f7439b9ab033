#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"

namespace vorlane_host {

// A private temporary folder (".source-" plus six random characters inside
// the profile's `staging`) in which import sources are staged. Its owner
// removes it with its content when dropped, unless an import moved it away
// (`release`).
class Workspace {
 public:
  Workspace() = default;
  explicit Workspace(std::filesystem::path path) : path_(std::move(path)) {}
  Workspace(Workspace&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Workspace& operator=(Workspace&& other) noexcept;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Forgets the folder without removing it (it now lives elsewhere).
  void release() { path_.clear(); }

 private:
  void remove();
  std::filesystem::path path_;
};

// One entry of the engine's table of registered sources, kept in memory only.
struct RegisteredSource {
  vorlane_model::import::SourceSelection selection;
  std::optional<Workspace> workspace;
  std::vector<vorlane_model::import::SourceFingerprint> fingerprints;
};

}  // namespace vorlane_host
