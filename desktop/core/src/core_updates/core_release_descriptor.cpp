/*
 * Turns descriptor bytes into a CoreReleaseDescriptor and judges its contents, in two separate
 * steps. parse_descriptor refuses repeated keys, then unknown ones, and only then lets the field
 * tables fill the record; validate_descriptor checks the values and their agreement with one
 * another. A parsed descriptor may still hold values that the second step refuses, so code that
 * relies on them needs both calls, in that order.
 */
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "vorlane_desktop/core_updates/validate_url.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

// The parts' readers come from their tables; the descriptor's reader checks
// beforehand that no part holds a key the table does not know.
namespace vorlane_model::json {

namespace {

using vorlane_desktop::core_updates::CoreArtifact;
using vorlane_desktop::core_updates::SchemaRange;
using vorlane_desktop::core_updates::UpdaterMetadata;

// One list of keys serves both the reader and the closed-shape check, so a field added to a table
// is accepted by both at once.
constexpr auto kArtifactFields =
    record_fields("CoreArtifact", field("file", &CoreArtifact::file),
                  field("sha256", &CoreArtifact::sha256), field("bytes", &CoreArtifact::bytes));

constexpr auto kSchemaFields =
    record_fields("SchemaRange", field("min", &SchemaRange::min), field("max", &SchemaRange::max));

constexpr auto kUpdaterFields = record_fields(
    "UpdaterMetadata", field("version", &UpdaterMetadata::version),
    field("url", &UpdaterMetadata::url), field("metadata_url", &UpdaterMetadata::metadata_url),
    field("signature", &UpdaterMetadata::signature));

}  // namespace

// The specializations must stand ahead of the code below that reads or checks the parts: C++
// requires an explicit specialization to be declared before a use that would instantiate the
// template.
template <>
struct Codec<CoreArtifact> {
  static JsonResult<CoreArtifact> read(const Node& node) { return kArtifactFields.read(node); }
  static constexpr const auto& keys() { return kArtifactFields.keys(); }
};
template <>
struct Codec<SchemaRange> {
  static JsonResult<SchemaRange> read(const Node& node) { return kSchemaFields.read(node); }
  static constexpr const auto& keys() { return kSchemaFields.keys(); }
};
template <>
struct Codec<UpdaterMetadata> {
  static JsonResult<UpdaterMetadata> read(const Node& node) { return kUpdaterFields.read(node); }
  static constexpr const auto& keys() { return kUpdaterFields.keys(); }
};

}  // namespace vorlane_model::json

namespace vorlane_desktop::core_updates {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace json = vorlane_model::json;

namespace {

using Descriptor = CoreReleaseDescriptor;
// updater is the one field marked optional: validate_descriptor accepts a descriptor without it,
// while CoreUpdateService::validate_candidate refuses such a candidate with core_updater_missing.
constexpr auto kDescriptorFields = json::record_fields(
    "CoreReleaseDescriptor", json::field("descriptor_version", &Descriptor::descriptor_version),
    json::field("kind", &Descriptor::kind), json::field("version", &Descriptor::version),
    json::field("target", &Descriptor::target), json::field("build_id", &Descriptor::build_id),
    json::field("validation", &Descriptor::validation),
    json::field("artifact", &Descriptor::artifact),
    json::field("capabilities", &Descriptor::capabilities),
    json::field("schemas", &Descriptor::schemas),
    json::field("updater", &Descriptor::updater).optional(),
    json::field("provenance", &Descriptor::provenance));

// An object whose every key is one of `keys`; the field tables alone would
// skip the others, and these records refuse them.
bool only_keys(const json::Value& value, std::span<const std::string_view> keys) {
  // An array or a scalar fails whatever it holds. An empty object passes, having no unknown key,
  // and its missing fields are left to the table.
  if (!value.is_object()) return false;
  return std::ranges::all_of(value.items(), [&](const auto& item) {
    return std::ranges::find(keys, std::string_view(item.key())) != keys.end();
  });
}

// Looks for unknown keys in one nested part. A null that is not allowed by nullable reaches
// only_keys and fails there as a non-object.
bool closed_member(const json::Value& root, std::string_view key,
                   std::span<const std::string_view> keys, bool nullable) {
  const auto found = root.find(key);
  if (found == root.end()) return true;  // the table reports it missing
  if (nullable && found->is_null()) return true;
  return only_keys(*found, keys);
}

// The root goes first, so the lookups in closed_member run on an object. A further nested record
// read by a field table needs its own line here, or its unknown keys would be skipped in silence.
bool closed_shape(const json::Value& root) {
  return only_keys(root, kDescriptorFields.keys()) &&
         closed_member(root, "artifact", json::Codec<CoreArtifact>::keys(), false) &&
         closed_member(root, "schemas", json::Codec<SchemaRange>::keys(), false) &&
         closed_member(root, "updater", json::Codec<UpdaterMetadata>::keys(), true);
}

AppError invalid() {
  return AppError("core_descriptor_invalid", "Некорректный descriptor Core");
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
  });
}

// Unicode category Cc: U+0000 to U+001F and U+007F to U+009F (the latter
// are the two bytes C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, the byte C2 would read as -62, fall below 0x20 and refuse ordinary
    // non-ASCII text.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0085 is C2 85 and is refused; U+00A9 is C2 A9 and passes. The bound keeps a C2 at the very
    // end from reading past the text.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Steps 1 to 8: everything refused with the one general error.
bool fields_valid(const Descriptor& d) {
  // Target and version stand both at the top and in capabilities and must agree, so later code may
  // use either. The build_id limit counts bytes, not letters: 128 two-byte letters fill it. A
  // schema range with min equal to max passes.
  return d.descriptor_version == 1 && d.kind == "core" && d.target != "any" &&
         d.target == d.capabilities.target && d.version == d.capabilities.core_version &&
         !d.build_id.empty() && d.build_id.size() <= 256 && !has_control_character(d.build_id) &&
         d.schemas.min != 0 && d.artifact.bytes >= 1 && d.artifact.bytes <= kMaxArtifactBytes &&
         d.schemas.min <= d.schemas.max && plain_file_name(d.artifact.file) &&
         vorlane_model::encoding::is_hex_lower(d.artifact.sha256, 64);
}

// Needs d.updater to hold a value, since it is dereferenced untested; validate_descriptor returns
// before this call when there is none.
Result<void> validate_updater(const Descriptor& d) {
  const auto& updater = *d.updater;
  if (updater.version != d.version.text() || updater.signature.empty() ||
      updater.signature.size() > kMaxDescriptorSignatureBytes) {
    return fail("core_metadata_mismatch", "Версия или подпись updater расходятся с descriptor");
  }
  VORLANE_TRY(validate_url(updater.url));
  VORLANE_TRY(validate_url(updater.metadata_url));
  return {};
}

}  // namespace

Result<CoreReleaseDescriptor> parse_descriptor(std::string_view bytes) {
  auto document = json::parse_document(bytes, {.refuse_any_repeated_key = true});
  if (!document) return fail(AppError(document.error()));
  // Must come before the read: afterwards the record shows no trace of a key that the tables
  // skipped.
  if (!closed_shape(document->value())) {
    return fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
  }
  auto descriptor = kDescriptorFields.read(document->root());
  if (!descriptor) return fail(AppError(descriptor.error()));
  return std::move(*descriptor);
}

Result<void> validate_descriptor(const CoreReleaseDescriptor& descriptor) {
  // Comes before the validation flag, so a validation descriptor with bad fields is reported as
  // core_descriptor_invalid, not as core_validation_forbidden.
  if (!fields_valid(descriptor)) return fail(invalid());
  if (descriptor.validation) {
    return fail("core_validation_forbidden", "Validation Core не предназначен для этой сборки");
  }
  if (!descriptor.updater) return {};
  return validate_updater(descriptor);
}

}  // namespace vorlane_desktop::core_updates
