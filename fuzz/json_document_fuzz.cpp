// The strict JSON reader, in the default mode and in the mode that refuses
// any repeated key. What it accepts must survive writing and reading back,
// and must be what a plain nlohmann parse of the same text gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/writer.hpp"

namespace {

using vorlane_model::json::Node;
using vorlane_model::json::ParseOptions;
using vorlane_model::json::Value;

// Walks every member through the reader's cursor and counts the keys it
// calls repeated.
std::size_t walk(const Node& node) {
  const Value& value = node.value();
  std::size_t repeated = 0;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) repeated += walk(node.element(i));
    return repeated;
  }
  if (!value.is_object()) return 0;
  for (const auto& [key, inner] : value.get_ref<const Value::object_t&>()) {
    auto found = node.find(key);
    VORLANE_FUZZ_CHECK(found && &found->value() == &inner);
    if (node.key_repeated(key)) ++repeated;
    repeated += walk(*found);
  }
  return repeated;
}

void check_round_trip(const Value& value) {
  std::string compact = vorlane_model::json::compact_text(value);
  auto again = vorlane_model::json::parse_value(compact);
  VORLANE_FUZZ_CHECK(again && *again == value);
  VORLANE_FUZZ_CHECK(vorlane_model::json::compact_text(*again) == compact);

  std::string pretty;
  vorlane_model::json::JsonWriter writer(pretty, vorlane_model::json::JsonWriter::Style::pretty);
  writer.value(value);
  auto from_pretty = vorlane_model::json::parse_value(pretty);
  VORLANE_FUZZ_CHECK(from_pretty && *from_pretty == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto lenient = vorlane_model::json::parse_document(text);
  ParseOptions strict_options;
  strict_options.refuse_any_repeated_key = true;
  auto strict = vorlane_model::json::parse_document(text, strict_options);

  // Refusing repeated keys only ever takes texts away.
  VORLANE_FUZZ_CHECK(!strict || (lenient && strict->value() == lenient->value()));
  if (!lenient) return 0;

  // A key the text repeated is one the strict mode refuses.
  if (walk(lenient->root()) > 0) VORLANE_FUZZ_CHECK(!strict);
  check_round_trip(lenient->value());

  auto plain = Value::parse(text.begin(), text.end(), nullptr, false);
  VORLANE_FUZZ_CHECK(!plain.is_discarded() && plain == lenient->value());
  return 0;
}
