#include "vorlane_module_contracts/worker/import_record.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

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

// Whether the record object's "body" key comes before its "type" key in the
// text. The parsed value keeps no key order, so this looks at the text once
// more, stopping at the first of the two keys (the writers put "type" first,
// so that is usually the first key of all).
class BodyFirstScan : public nlohmann::json_sax<Value> {
 public:
  bool body_first = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name == "body") body_first = true;
    return name != "body" && name != "type";
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
};

bool body_precedes_type(std::string_view line) {
  BodyFirstScan scan;
  Value::sax_parse(line, &scan, Value::input_format_t::json, false);
  return scan.body_first;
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
  VORLANE_ASSIGN_OR_RETURN(auto document, parse_document(line));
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
    buffered_body = body_precedes_type(line);
  } else if (value.is_array()) {
    if (value.size() != 2) return std::unexpected(invalid_length(value.size(), kExpectation));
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
