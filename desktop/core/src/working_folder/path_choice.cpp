/*
 * Pairs a folder's path in wire form with readable text for display, and writes the pair as one
 * JSON object.
 */
#include "vorlane_desktop/working_folder/path_choice.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::working_folder {

vorlane_model::error::Result<PathChoice> PathChoice::of(const std::filesystem::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto path,
                           vorlane_module_contracts::wire::NativePathV1::from_path(folder));
  // Native path bytes need not be valid UTF-8 on POSIX, so `display` may differ from the real
  // name; `path` is the one to send back.
  return PathChoice{std::move(path), vorlane_model::text::to_well_formed_utf8(folder.native())};
}

}  // namespace vorlane_desktop::working_folder

namespace vorlane_model::json {

void Codec<vorlane_desktop::working_folder::PathChoice>::write(
    JsonWriter& out, const vorlane_desktop::working_folder::PathChoice& choice) {
  ObjectWriter(out).field("path", choice.path).field("display", choice.display);
}

}  // namespace vorlane_model::json
