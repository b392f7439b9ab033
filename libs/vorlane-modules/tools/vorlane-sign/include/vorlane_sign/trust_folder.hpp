#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_sign {

// The names in a build's trust folder: the root key pair, the release key
// pair under kReleaseKeyId, and the revision 1 trust document with its
// root signature.
inline constexpr std::string_view kRootStem = "root";
inline constexpr std::string_view kReleaseKeyId = "release1";
inline constexpr std::string_view kFirstDocument = "trust-1.json";

// Fills an empty trust folder once and writes the build-settings header of
// its public material. A missing folder is made with mode 0700. Under an
// exclusive lock on `<folder>/.lock` (builds sharing the folder take turns),
// whatever of root key, release key and revision 1 document is missing is
// made, in that order, so an interrupted run is finished by the next; once
// the document's signature exists nothing is ever made again. The root public key, the
// document and its signature must then be ones a store of that root accepts
// (its refusals pass through; sign_trust_folder_invalid for missing files).
// The header defines kRootKey, kDocument and kSignature, each standard
// Base64, and is rewritten only when its text changes.
[[nodiscard]] vorlane_model::error::Result<void> init_trust(const std::filesystem::path& folder,
                                                            const std::filesystem::path& header);

}  // namespace vorlane_sign
