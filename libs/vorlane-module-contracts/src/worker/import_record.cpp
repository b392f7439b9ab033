#include "vorlane_module_contracts/worker/import_record.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/kept_shape.hpp"

namespace vorlane_model::json {

using vorlane_module_contracts::import::ImportRecordV1;
using vorlane_module_contracts::import::PackageProgressV1;

namespace {

constexpr auto kPackageProgress = record_fields(
    "PackageProgressV1", field("completed", &PackageProgressV1::completed),
    field("total", &PackageProgressV1::total), field("unit", &PackageProgressV1::unit).defaulted());

constexpr auto kResource = record_fields("Resource", field("key", &ImportRecordV1::Resource::key),
                                         field("artifact", &ImportRecordV1::Resource::artifact));

constexpr auto kSourceProgress =
    record_fields("SourceProgress", field("completed", &ImportRecordV1::SourceProgress::completed),
                  field("total", &ImportRecordV1::SourceProgress::total));

// These bodies are objects only; the array form of a record is not theirs.
JsonResult<void> require_object(const Node& body) {
  if (!body.value().is_object()) return std::unexpected(invalid_type(body.value(), "a map"));
  return {};
}

}  // namespace

void Codec<PackageProgressV1>::write(JsonWriter& out, const PackageProgressV1& progress) {
  kPackageProgress.write(out, progress);
}
JsonResult<PackageProgressV1> Codec<PackageProgressV1>::read(const Node& node) {
  return kPackageProgress.read(node);
}

void Codec<ImportRecordV1::Resource>::write(JsonWriter& out,
                                            const ImportRecordV1::Resource& resource) {
  kResource.write(out, resource);
}
JsonResult<ImportRecordV1::Resource> Codec<ImportRecordV1::Resource>::read(const Node& node) {
  VORLANE_TRY(require_object(node));
  return kResource.read(node);
}

void Codec<ImportRecordV1::SourceProgress>::write(JsonWriter& out,
                                                  const ImportRecordV1::SourceProgress& progress) {
  kSourceProgress.write(out, progress);
}
JsonResult<ImportRecordV1::SourceProgress> Codec<ImportRecordV1::SourceProgress>::read(
    const Node& node) {
  VORLANE_TRY(require_object(node));
  return kSourceProgress.read(node);
}

}  // namespace vorlane_model::json

namespace vorlane_module_contracts::import {

namespace {

using namespace vorlane_model::json;

constexpr std::string_view kExpectation = "adjacently tagged enum ImportRecordV1";

// What one look at the text, before any tree is built, tells of a record:
// whether its "body" key comes before its "type" key (the parsed value keeps
// no key order), how many elements an array record has, and the name its
// type gives (a string, or the key of a one-key object), so that the tree
// keeps only what that type's reader reads.
class RecordOutline : public nlohmann::json_sax<Value> {
 public:
  bool body_first = false;
  std::size_t top_elements = 0;
  std::optional<std::string> type_name;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (value_begins()) type_name = name_of_a_kind(value);
    return true;
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) array_root_ = false;
    const bool is_type = value_begins();
    if (depth_ == 1) {
      type_object_ = is_type;
      type_keys_ = 0;
    }
    return ++depth_, true;
  }
  bool end_object() override {
    if (--depth_ == 1) type_object_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) array_root_ = true;
    (void)value_begins();
    return ++depth_, true;
  }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    if (depth_ == 2 && type_object_) {
      type_name = ++type_keys_ == 1 ? name_of_a_kind(name) : std::nullopt;
    }
    if (depth_ != 1) return true;
    if (name == "body" && !type_or_body_seen_) body_first = true;
    type_or_body_seen_ = type_or_body_seen_ || name == "body" || name == "type";
    type_follows_ = name == "type";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Only a name that may be one of the kinds is kept: a type text of any
  // length is no reason to copy it.
  static std::optional<std::string> name_of_a_kind(const std::string& text) {
    constexpr std::size_t kLongest = [] {
      std::size_t longest = 0;
      for (const auto name : ImportRecordV1::kTypeNames) longest = std::max(longest, name.size());
      return longest;
    }();
    if (text.size() > kLongest) return std::nullopt;
    return text;
  }
  // A value that starts now: answers whether it is the record's type (the
  // value of "type", or an array record's first element).
  bool value_begins() {
    if (depth_ != 1) return false;
    bool is_type = std::exchange(type_follows_, false);
    if (array_root_) is_type = top_elements++ == 0;
    if (is_type) type_name.reset();
    return is_type;
  }
  bool scalar() { return (void)value_begins(), true; }

  int depth_ = 0;
  bool array_root_ = false;
  bool type_follows_ = false;
  bool type_or_body_seen_ = false;
  bool type_object_ = false;
  int type_keys_ = 0;
};

RecordOutline outline_of(std::string_view line) {
  RecordOutline outline;
  Value::sax_parse(line, &outline, Value::input_format_t::json, false);
  return outline;
}

// What each record kind's reader looks at; the parse leaves out the rest, so
// a key no reader knows costs no memory however large its value. Every text
// field keeps its scalar (a container there is refused by its kind alone,
// so its content is dropped); enumerations keep their value whole, since
// their object form is keyed by a variant name. A record written as an
// array keeps its fields by position and only the count of any extra.
constexpr KeptShape kText = kKeepNothing;
constexpr KeptShape kTexts{{}, {}, &kText};

constexpr KeptMember kHeadwordKeys[] = {{"text", &kText}, {"search_form", &kText}, {"kind"}};
constexpr const KeptShape* kHeadwordFields[] = {&kText, &kText, nullptr};
constexpr KeptShape kHeadword{kHeadwordKeys, kHeadwordFields, &kText};

constexpr KeptMember kZoneKeys[] = {{"kind"}, {"text", &kText}, {"source_tag", &kText}};
constexpr const KeptShape* kZoneFields[] = {nullptr, &kText, &kText};
constexpr KeptShape kZone{kZoneKeys, kZoneFields, &kText};

constexpr KeptMember kLinkKeys[] = {
    {"link_id", &kText}, {"kind"}, {"target", &kText}, {"dictionary", &kText}, {"label", &kText}};
constexpr const KeptShape* kLinkFields[] = {&kText, nullptr, &kText, &kText, &kText};
constexpr KeptShape kLink{kLinkKeys, kLinkFields, &kText};

constexpr KeptMember kProgressKeys[] = {{"completed", &kText}, {"total", &kText}, {"unit"}};
constexpr const KeptShape* kProgressFields[] = {&kText, &kText, nullptr};
constexpr KeptShape kProgress{kProgressKeys, kProgressFields, &kText};

constexpr KeptShape kHeadwords{{}, {}, &kHeadword};
constexpr KeptShape kZones{{}, {}, &kZone};
constexpr KeptShape kLinks{{}, {}, &kLink};

// The body of an entry is an object only: an array there is refused by its
// kind, so none of its elements is kept.
constexpr KeptMember kEntryKeys[] = {{"source_id", &kText},
                                     {"parent_source_id", &kText},
                                     {"source_name", &kText},
                                     {"source_line", &kText},
                                     {"raw_headwords", &kTexts},
                                     {"headwords", &kHeadwords},
                                     {"display_headword", &kText},
                                     {"html", &kText},
                                     {"zones", &kZones},
                                     {"links", &kLinks},
                                     {"resource_keys", &kTexts},
                                     {"source_fingerprint", &kText},
                                     {"package_progress", &kProgress}};
constexpr KeptShape kEntryBody{kEntryKeys, {}, nullptr, true};

// Records of text fields only.
constexpr KeptMember kMetadataKeys[] = {{"title", &kText},
                                        {"description", &kText},
                                        {"index_language", &kText},
                                        {"contents_language", &kText},
                                        {"source_encoding", &kText}};
constexpr KeptShape kMetadataBody{kMetadataKeys, {}, &kText};

constexpr KeptMember kDiagnosticKeys[] = {
    {"code", &kText}, {"message", &kText}, {"source_name", &kText}, {"source_line", &kText}};
constexpr KeptShape kDiagnosticBody{kDiagnosticKeys, {}, &kText};

constexpr KeptMember kOutboxRefKeys[] = {
    {"path", &kText}, {"bytes", &kText}, {"sha256", &kText}, {"ordinal", &kText}, {"type", &kText}};
constexpr KeptShape kOutboxRef{kOutboxRefKeys, {}, &kText};
constexpr KeptMember kResourceKeys[] = {{"key", &kText}, {"artifact", &kOutboxRef}};
constexpr KeptShape kResourceBody{kResourceKeys, {}, nullptr, true};

constexpr KeptMember kNativePathKeys[] = {{"encoding"}, {"value", &kText}};
constexpr const KeptShape* kNativePathFields[] = {nullptr, &kText};
constexpr KeptShape kNativePath{kNativePathKeys, kNativePathFields, &kText};
constexpr KeptMember kFingerprintKeys[] = {
    {"path", &kNativePath}, {"sha256", &kText}, {"bytes", &kText}};
constexpr const KeptShape* kFingerprintFields[] = {&kNativePath, &kText, &kText};
constexpr KeptShape kFingerprint{kFingerprintKeys, kFingerprintFields, &kText};
constexpr KeptShape kPreparedSourcesBody{{}, {}, &kFingerprint};

constexpr KeptMember kSourceProgressKeys[] = {{"completed", &kText}, {"total", &kText}};
constexpr KeptShape kSourceProgressBody{kSourceProgressKeys, {}, nullptr, true};

// In the order of ImportRecordV1::kTypeNames.
constexpr const KeptShape* kBodies[] = {&kEntryBody,           &kMetadataBody,
                                        &kResourceBody,        &kDiagnosticBody,
                                        &kPreparedSourcesBody, &kSourceProgressBody};
static_assert(std::size(kBodies) == ImportRecordV1::kTypeNames.size());

// The body's shape for the type the outline found; a type that names no
// kind fails before the body is read, so none of the body is kept.
const KeptShape* body_shape(const std::optional<std::string>& type_name) {
  if (!type_name) return &kKeepNothing;
  const auto& names = ImportRecordV1::kTypeNames;
  const auto it = std::find(names.begin(), names.end(), *type_name);
  return it == names.end() ? &kKeepNothing : kBodies[it - names.begin()];
}

JsonResult<ImportRecordV1::Entry> read_entry(const Node& body) {
  VORLANE_TRY(require_object(body));
  if (body.key_repeated("package_progress")) {
    return std::unexpected(duplicate_field("package_progress"));
  }
  // The flattened members are read as buffered content, from the body in
  // place: the entry reader takes its own keys and leaves "package_progress".
  const Node flat = body.as_buffered();
  ImportRecordV1::Entry entry;
  if (auto progress = flat.find("package_progress")) {
    VORLANE_ASSIGN_OR_RETURN(entry.package_progress,
                             Codec<std::optional<PackageProgressV1>>::read(*progress));
  }
  VORLANE_ASSIGN_OR_RETURN(entry.entry, vorlane_model::entry::read_entry_from_record_body(flat));
  return entry;
}

template <class Record, class Inner>
JsonResult<ImportRecordV1> wrap(const Node& body) {
  VORLANE_ASSIGN_OR_RETURN(auto inner, Codec<Inner>::read(body));
  return ImportRecordV1{Record{std::move(inner)}};
}

template <class Record>
JsonResult<ImportRecordV1> lift(JsonResult<Record> record) {
  if (!record) return std::unexpected(std::move(record).error());
  return ImportRecordV1{std::move(*record)};
}

JsonResult<ImportRecordV1> read_body(std::size_t type, const Node& body) {
  switch (type) {
    case 0:
      return lift(read_entry(body));
    case 1:
      return wrap<ImportRecordV1::Metadata, vorlane_model::entry::DictionaryMetadata>(body);
    case 2:
      return lift(Codec<ImportRecordV1::Resource>::read(body));
    case 3:
      return wrap<ImportRecordV1::Diagnostic, vorlane_model::import::ImportDiagnostic>(body);
    case 4:
      return wrap<ImportRecordV1::PreparedSources, std::vector<WireFingerprintV1>>(body);
    default:
      return lift(Codec<ImportRecordV1::SourceProgress>::read(body));
  }
}

}  // namespace

JsonResult<ImportRecordV1> ImportRecordV1::from_line(std::string_view line) {
  const RecordOutline outline = outline_of(line);
  const KeptShape* body_kept = body_shape(outline.type_name);
  const KeptMember record_keys[] = {{"type", nullptr}, {"body", body_kept}};
  const KeptShape* const record_fields[] = {nullptr, body_kept};
  // An array record's elements past the two are only counted.
  const KeptShape kept{record_keys, record_fields, nullptr, true};
  VORLANE_ASSIGN_OR_RETURN(auto document, parse_document(line, {.keep = &kept}));
  const Node root = document.root();
  const Value& value = root.value();
  std::optional<Node> type;
  std::optional<Node> body;
  bool buffered_body = false;
  if (value.is_object()) {
    for (std::string_view key : {"type", "body"}) {
      if (root.key_repeated(key)) return std::unexpected(duplicate_field(key));
    }
    type = root.find("type");
    if (!type) return std::unexpected(missing_field("type"));
    body = root.find("body");
    if (!body) return std::unexpected(missing_field("body"));
    buffered_body = outline.body_first;
  } else if (value.is_array()) {
    if (outline.top_elements != 2) {
      return std::unexpected(invalid_length(outline.top_elements, kExpectation));
    }
    type = root.element(0);
    body = root.element(1);
  } else {
    return std::unexpected(invalid_type(value, kExpectation));
  }
  VORLANE_ASSIGN_OR_RETURN(const std::size_t index,
                           read_enum_index(*type, "ImportRecordV1", kTypeNames));
  return read_body(index, buffered_body ? body->as_buffered() : *body);
}

}  // namespace vorlane_module_contracts::import
