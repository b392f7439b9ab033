#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorlane_model/import/encoding_choice.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"

// The requests with which a panel stages an import source: what to stage
// ("prepare_import_source") and how to ask for it ("select_import_sources").
namespace vorlane_desktop::module_service {

namespace prepare_source {

// What the clipboard held when the panel was offered it (its candidate id),
// or none: read the clipboard now.
struct Clipboard {
  std::optional<std::string> candidate_id;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
// Files dropped onto the panel.
struct Dropped {
  std::vector<std::string> paths;
  friend bool operator==(const Dropped&, const Dropped&) = default;
};
// The password of the archive that the pending source waits on.
struct Password {
  std::string password;
  friend bool operator==(const Password&, const Password&) = default;
};
// The position of a dictionary in the last archive prompt.
struct ArchiveChoice {
  std::uint64_t id = 0;
  friend bool operator==(const ArchiveChoice&, const ArchiveChoice&) = default;
};

// Tagged by "kind": "clipboard", "dropped", "password", "archive_choice"
// (or their index 0 to 3).
using Input = std::variant<Clipboard, Dropped, Password, ArchiveChoice>;

// The data of "prepare_import_source": the input's members side by side
// with "archive_encoding".
struct Request {
  std::optional<vorlane_model::import::EncodingChoice> archive_encoding;
  Input input;
  friend bool operator==(const Request&, const Request&) = default;
};

}  // namespace prepare_source

namespace choose_source {

// The data of "select_import_sources".
struct Options {
  // Offer only this importer's formats.
  std::optional<vorlane_module_contracts::manifest::ModuleId> module_id;
  std::optional<vorlane_model::import::EncodingChoice> archive_encoding;
  // Ask for a resource folder after the dictionary files.
  bool include_resource_folder = false;
  friend bool operator==(const Options&, const Options&) = default;
};

}  // namespace choose_source

}  // namespace vorlane_desktop::module_service

namespace vorlane_model::json {

// An object only: "archive_encoding" (absent or null: none), "kind" and the
// kind's own member ("candidate_id" may be left out; "paths", "password"
// and "id" may not); other keys are ignored, a repeated one is refused.
// Failures name "struct Request", "internally tagged enum Input", "struct
// variant Input::Dropped" (and the other kinds) or "field identifier".
template <>
struct Codec<vorlane_desktop::module_service::prepare_source::Request> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::prepare_source::Request& value);
  static JsonResult<vorlane_desktop::module_service::prepare_source::Request> read(
      const Node& node);
};

// {"module_id", "archive_encoding", "include_resource_folder"}, or the
// array of the three in this order; "struct Options" in its failures.
template <>
struct Codec<vorlane_desktop::module_service::choose_source::Options> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::module_service::choose_source::Options& value);
  static JsonResult<vorlane_desktop::module_service::choose_source::Options> read(const Node& node);
};

}  // namespace vorlane_model::json
