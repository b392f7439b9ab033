#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_module_runtime::probe {

class CanarySink;

// Where an import module's signed package describes its canary.
inline constexpr std::string_view kCanaryFile = "payload/probe.json";
inline constexpr std::uint64_t kMaxCanaryFileBytes = 0x100000;  // 1 MiB

// Bounds of a canary description, checked after it is read.
inline constexpr std::uint64_t kMaxCanaryEntries = 1024;
inline constexpr std::size_t kMaxCanaryAttachments = 32;
inline constexpr std::size_t kMaxCanaryItems = 256;  // headwords, texts
inline constexpr std::size_t kMaxCanaryItemBytes = 4096;
inline constexpr std::size_t kMaxCanaryResources = 128;

// "payload/probe.json": sample source files inside the signed package and
// what an import of them must deliver.
struct CanaryExpectation {
  std::string source;  // relative to the module folder
  std::vector<std::string> attachments;
  std::uint64_t entries = 0;  // exact article count
  std::vector<std::string> headwords;
  std::vector<std::string> texts;                // fragments of article zone texts
  std::map<std::string, std::string> resources;  // key -> lower-case SHA-256

  // One JSON object and only white space after it; all six keys required,
  // unknown keys ignored, any key repeated anywhere refused. Failures are
  // the JSON conversion (invalid_data).
  [[nodiscard]] static vorlane_model::error::Result<CanaryExpectation> parse(
      std::string_view bytes);

  // The bounds above in a fixed order (entries, attachment count, headword
  // count, text count, resource count, each headword's length, each text's
  // length): worker_canary_failed "Описание canary превысило пределы".
  [[nodiscard]] vorlane_model::error::Result<void> check_bounds() const;

  // The path rule for `source`, then each attachment in order:
  // worker_canary_failed "Источник canary не объявлен в пакете".
  [[nodiscard]] vorlane_model::error::Result<void> check_paths(
      const vorlane_module_contracts::manifest::ModuleManifestV1& manifest) const;

  // A fresh recording sink for one import canary.
  [[nodiscard]] CanarySink sink() const;

  friend bool operator==(const CanaryExpectation&, const CanaryExpectation&) = default;
};

// The path rule of a canary sample: at least 14 bytes, begins with
// "payload/probe/", no segment between slashes is "." or "..", and the
// manifest's `files` declares exactly this path, not executable.
[[nodiscard]] bool is_canary_sample(
    std::string_view path, const vorlane_module_contracts::manifest::ModuleManifestV1& manifest);

// Whether the manifest declares `path` as a non-executable file.
[[nodiscard]] bool declares_data_file(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest, std::string_view path);

}  // namespace vorlane_module_runtime::probe

namespace vorlane_model::json {

template <>
struct Codec<vorlane_module_runtime::probe::CanaryExpectation> {
  static void write(JsonWriter& out, const vorlane_module_runtime::probe::CanaryExpectation& value);
  static JsonResult<vorlane_module_runtime::probe::CanaryExpectation> read(const Node& node);
};

}  // namespace vorlane_model::json
