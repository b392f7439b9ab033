#pragma once

#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::working_folder {

// A folder as the page sees it: the exact bytes, which the page hands back
// unchanged to move the profile there, and a text to show, with every
// invalid UTF-8 sequence replaced by U+FFFD. Written only, never read.
struct PathChoice {
  vorlane_module_contracts::wire::NativePathV1 path;
  std::string display;

  [[nodiscard]] static vorlane_model::error::Result<PathChoice> of(
      const std::filesystem::path& folder);
};

}  // namespace vorlane_desktop::working_folder

namespace vorlane_model::json {

// {"path": <native path>, "display": "..."} in this order.
template <>
struct Codec<vorlane_desktop::working_folder::PathChoice> {
  static void write(JsonWriter& out, const vorlane_desktop::working_folder::PathChoice& choice);
};

}  // namespace vorlane_model::json
