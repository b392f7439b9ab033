#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlane_model/entry/dictionary_metadata.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/import/deliver_entry.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/jobs/job_unit.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/fingerprint_record.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_module_contracts/worker/outbox_ref.hpp"

namespace vorlane_module_contracts::import {

// Progress an article record may carry: the model's record, whose wire form
// (below) belongs to this contract. No unit counts as bytes.
using PackageProgressV1 = vorlane_model::import::PackageProgress;

// One prepared source file as the worker reports it; the path's Base64 is
// only checked when the records are taken in.
using WireFingerprintV1 = FingerprintRecord<wire::NativePathV1>;

// One line of a records file: {"type": <name>, "body": <content>}.
struct ImportRecordV1 {
  // "entry": the entry's members sit flat in the body beside
  // "package_progress".
  struct Entry {
    vorlane_model::entry::ImportedEntry entry;
    std::optional<PackageProgressV1> package_progress;
  };
  struct Metadata {
    vorlane_model::entry::DictionaryMetadata metadata;
  };
  struct Resource {
    std::string key;
    wire::OutboxRefV1 artifact;
  };
  struct Diagnostic {
    vorlane_model::import::ImportDiagnostic diagnostic;
  };
  struct PreparedSources {
    std::vector<WireFingerprintV1> sources;
  };
  struct SourceProgress {
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
  };

  std::variant<Entry, Metadata, Resource, Diagnostic, PreparedSources, SourceProgress> record;

  // The names of "type", in the order of the variant's alternatives.
  static constexpr std::array<std::string_view, 6> kTypeNames = {
      "entry", "metadata", "resource", "diagnostic", "prepared_sources", "source_progress"};

  // Reads one whole line: exactly one JSON value (white space around it is
  // fine), an object with "type" and "body" in either order or the array
  // [type, body]. A body that precedes its type in the text is read as a
  // buffered value, with the leniencies that implies. A first pass over the
  // text finds the type, so that the tree keeps only what that type's reader
  // reads: keys no reader knows, at any depth, and the content of values
  // refused by their kind alone are parsed but never held, so a line costs
  // little more than its own length whatever such values it carries.
  [[nodiscard]] static vorlane_model::json::JsonResult<ImportRecordV1> from_line(
      std::string_view line);
};

}  // namespace vorlane_module_contracts::import

namespace vorlane_model::json {

// The bodies of "resource" and "source_progress" records: objects only.
template <>
struct Codec<vorlane_module_contracts::import::ImportRecordV1::Resource> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::import::ImportRecordV1::Resource& resource);
  static JsonResult<vorlane_module_contracts::import::ImportRecordV1::Resource> read(
      const Node& node);
};

template <>
struct Codec<vorlane_module_contracts::import::ImportRecordV1::SourceProgress> {
  static void write(JsonWriter& out,
                    const vorlane_module_contracts::import::ImportRecordV1::SourceProgress& p);
  static JsonResult<vorlane_module_contracts::import::ImportRecordV1::SourceProgress> read(
      const Node& node);
};

template <>
struct Codec<vorlane_module_contracts::import::PackageProgressV1> {
  static void write(JsonWriter& out, const vorlane_module_contracts::import::PackageProgressV1& p);
  static JsonResult<vorlane_module_contracts::import::PackageProgressV1> read(const Node& node);
};

}  // namespace vorlane_model::json
