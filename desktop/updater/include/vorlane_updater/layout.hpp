#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_updater {

// The installation the updater maintains:
//
//   <root>/versions/<version>+<12 hex>/   one whole build each, laid out as
//                                         an installation (bin/vorlane,
//                                         share/vorlane/starter/)
//   <root>/current  -> versions/<name>    the build that starts
//   <root>/previous -> versions/<name>    the one before it (may be absent)
//
// Links hold relative names, so the root can move as a whole. The program
// finds its resources from its own folder (<bin>/../share/vorlane), so a
// build never needs to know which version folder it runs from.
class Layout {
 public:
  // The layout of the program at `executable`, resolved first: it must be
  // <root>/versions/<version folder>/bin/vorlane. Anything else has no
  // updater (core_updater_unconfigured).
  [[nodiscard]] static vorlane_model::error::Result<Layout> of_program(
      const std::filesystem::path& executable);
  // The layout of the running program (/proc/self/exe).
  [[nodiscard]] static vorlane_model::error::Result<Layout> of_running_program();
  // A root given directly (the layout script, tests); it must hold versions/.
  [[nodiscard]] static vorlane_model::error::Result<Layout> at_root(
      const std::filesystem::path& root);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::filesystem::path versions() const { return root_ / "versions"; }
  // <root>/current/bin/vorlane: what a restart starts.
  [[nodiscard]] std::filesystem::path current_program() const;

  // The version folder a link names ("current" or "previous"), or none when
  // the link is absent; a link that names anything but a version folder of
  // this layout is refused.
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> linked_folder(
      std::string_view link) const;

 private:
  explicit Layout(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// "<version>+<first 12 hex digits of the artefact's SHA-256>".
[[nodiscard]] std::string version_folder_name(std::string_view version,
                                              std::string_view artifact_sha256);

// Whether `name` has that form: a version of letters, digits, '.', '-' and
// '+' that does not start with '.', then '+' and 12 lower-case hex digits.
[[nodiscard]] bool is_version_folder_name(std::string_view name);

}  // namespace vorlane_updater
