/*
 * Reads the description of a canary, holds it to fixed limits and checks that its sample files are
 * declared in the module's manifest. These are separate steps: `parse` only builds the value from
 * JSON, so `check_bounds` and `check_paths` both have to pass before its numbers and paths are
 * relied on. `sink` then makes a sink from the description.
 */
#include "vorlane_module_runtime/probe/canary_expectation.hpp"

#include <algorithm>

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/probe/canary_sink.hpp"

namespace vorlane_module_runtime::probe {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

constexpr std::string_view kSampleFolder = "payload/probe/";

// Compares whole segments, so "payload/probe/../x" is caught while a file called "a..b" is not.
bool has_dot_segment(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    // Without a further slash `slash` is npos and this takes the rest of the path, so the last
    // segment is tested before the loop ends.
    const auto segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

bool within(std::size_t count, std::size_t low, std::size_t high) {
  return count >= low && count <= high;
}

// Lengths are in bytes, not characters: a Cyrillic letter in UTF-8 counts as two.
bool items_fit(const std::vector<std::string>& items) {
  return std::ranges::all_of(
      items, [](const std::string& item) { return item.size() <= kMaxCanaryItemBytes; });
}

}  // namespace

// The path is compared as exact text, and a file marked executable does not count as data.
bool declares_data_file(const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
                        std::string_view path) {
  return std::ranges::any_of(
      manifest.files, [&](const auto& file) { return file.path == path && !file.executable; });
}

bool is_canary_sample(std::string_view path,
                      const vorlane_module_contracts::manifest::ModuleManifestV1& manifest) {
  // The prefix alone is not enough, because dot segments after it could lead out of the folder
  // again.
  return path.size() >= kSampleFolder.size() && path.starts_with(kSampleFolder) &&
         !has_dot_segment(path) && declares_data_file(manifest, path);
}

Result<CanaryExpectation> CanaryExpectation::parse(std::string_view bytes) {
  vorlane_model::json::ParseOptions options;
  // A repeated key would leave it open which value counts, so such a text is refused.
  options.refuse_any_repeated_key = true;
  VORLANE_ASSIGN_OR_RETURN(auto expectation,
                           vorlane_model::json::from_text<CanaryExpectation>(bytes, options));
  return expectation;
}

Result<void> CanaryExpectation::check_bounds() const {
  // At least one entry, one headword and one text are needed, while attachments and resources may
  // be empty. One broken limit refuses the whole description, without saying which.
  const bool fits =
      entries >= 1 && entries <= kMaxCanaryEntries && attachments.size() <= kMaxCanaryAttachments &&
      within(headwords.size(), 1, kMaxCanaryItems) && within(texts.size(), 1, kMaxCanaryItems) &&
      resources.size() <= kMaxCanaryResources && items_fit(headwords) && items_fit(texts);
  if (!fits) return fail("worker_canary_failed", "Описание canary превысило пределы");
  return {};
}

Result<void> CanaryExpectation::check_paths(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest) const {
  // all_of is true for an empty list, so a description without attachments needs only a valid
  // source.
  const bool declared =
      is_canary_sample(source, manifest) && std::ranges::all_of(attachments, [&](const auto& path) {
        return is_canary_sample(path, manifest);
      });
  if (!declared) return fail("worker_canary_failed", "Источник canary не объявлен в пакете");
  return {};
}

CanarySink CanaryExpectation::sink() const {
  return CanarySink(*this);
}

}  // namespace vorlane_module_runtime::probe

namespace vorlane_model::json {

using vorlane_module_runtime::probe::CanaryExpectation;

// Writes the same six keys that `read` asks for; renaming one means changing it here, in kFields
// and in `read`.
void Codec<CanaryExpectation>::write(JsonWriter& out, const CanaryExpectation& value) {
  ObjectWriter(out)
      .field("source", value.source)
      .field("attachments", value.attachments)
      .field("entries", value.entries)
      .field("headwords", value.headwords)
      .field("texts", value.texts)
      .field("resources", value.resources);
}

JsonResult<CanaryExpectation> Codec<CanaryExpectation>::read(const Node& node) {
  static constexpr std::string_view kFields[] = {"source",    "attachments", "entries",
                                                 "headwords", "texts",       "resources"};
  // The description is an object; the positional form of records is not
  // part of its format.
  if (!node.value().is_object()) {
    return std::unexpected(invalid_type(node.value(), struct_expectation("CanaryExpectation")));
  }
  auto fields = StructReader::open(node, "CanaryExpectation", kFields);
  if (!fields) return std::unexpected(fields.error());
  CanaryExpectation value;
  // All six fields go through `required`, so a canary without attachments still has to write an
  // empty list. The first field that fails ends the read.
  VORLANE_TRY(fields->required("source", value.source));
  VORLANE_TRY(fields->required("attachments", value.attachments));
  VORLANE_TRY(fields->required("entries", value.entries));
  VORLANE_TRY(fields->required("headwords", value.headwords));
  VORLANE_TRY(fields->required("texts", value.texts));
  VORLANE_TRY(fields->required("resources", value.resources));
  return value;
}

}  // namespace vorlane_model::json
