#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/json_error.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_model/json/writer.hpp"

namespace vorlane_model::json {

// How a type is written and read. Records specialise it:
//
//   template <> struct Codec<Headword> {
//     static void write(JsonWriter& out, const Headword& value);
//     static JsonResult<Headword> read(const Node& node);
//   };
//
// Built in: std::string, bool, the integer types, Value, std::optional<T>
// (null when absent; null or missing reads as absent), std::vector<T>,
// std::set<T> (an array),
// std::map<K, V> for keys with a KeyCodec (JSON objects), and enumerations
// that specialise EnumNames.
template <class T, class Enable = void>
struct Codec;

// Plain enumerations without data: the names in the order of the enumerators
// (0, 1, 2, ...), and the name the reader's errors use ("HeadwordKind").
//
//   template <> struct EnumNames<HeadwordKind> {
//     static constexpr std::string_view type_name = "HeadwordKind";
//     static constexpr std::array<std::string_view, 3> names = {"primary", "alternate",
//     "expanded"};
//     static constexpr bool buffered_empty_unit = true;  // optional, false when left out
//   };
//
// `buffered_empty_unit` lets buffered content (flattened record bodies) give
// {"name": {}} for a name as well as {"name": null}; only the enumerations
// whose format says so set it.
template <class E>
struct EnumNames;

template <class T>
void write_json(JsonWriter& out, const T& value) {
  Codec<T>::write(out, value);
}

template <class T>
[[nodiscard]] JsonResult<T> read_json(const Node& node) {
  return Codec<T>::read(node);
}

// ---- the reader's error texts, shaped as the page shows them ----

// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe_found(const Value& value);
// "invalid type: <found>, expected <expected>"
JsonError invalid_type(const Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
JsonError invalid_value(const Value& found, std::string_view expected);
JsonError missing_field(std::string_view name);
JsonError duplicate_field(std::string_view name);
// "invalid length <length>, expected <expected>"
JsonError invalid_length(std::size_t length, std::string_view expected);
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected);

// ---- scalars ----

template <>
struct Codec<std::string> {
  static void write(JsonWriter& out, const std::string& value) { out.string(value); }
  static JsonResult<std::string> read(const Node& node);
};

template <>
struct Codec<bool> {
  static void write(JsonWriter& out, bool value) { out.boolean(value); }
  static JsonResult<bool> read(const Node& node);
};

// The Rust-style name of an integer type, used in "expected u32".
template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  }
}

// Reads a JSON integer into [min, max]; fractions, exponents, strings and
// other types are refused.
JsonResult<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                     std::string_view type_name);
JsonResult<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max,
                                        std::string_view type_name);

template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
  static void write(JsonWriter& out, T value) { out.integer(value); }
  static JsonResult<T> read(const Node& node) {
    if constexpr (std::is_signed_v<T>) {
      auto value = read_signed(node, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               integer_type_name<T>());
      if (!value) return std::unexpected(value.error());
      return static_cast<T>(*value);
    } else {
      auto value = read_unsigned(node, std::numeric_limits<T>::max(), integer_type_name<T>());
      if (!value) return std::unexpected(value.error());
      return static_cast<T>(*value);
    }
  }
};

template <>
struct Codec<Value> {
  static void write(JsonWriter& out, const Value& value) { out.value(value); }
  static JsonResult<Value> read(const Node& node) { return node.value(); }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(JsonWriter& out, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(out, *value);
    } else {
      out.null();
    }
  }
  static JsonResult<std::optional<T>> read(const Node& node) {
    if (node.value().is_null()) return std::optional<T>();
    auto inner = Codec<T>::read(node);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(JsonWriter& out, const std::vector<T>& values) {
    out.begin_array();
    for (const auto& value : values) Codec<T>::write(out, value);
    out.end_array();
  }
  static JsonResult<std::vector<T>> read(const Node& node) {
    if (!node.value().is_array()) return std::unexpected(invalid_type(node.value(), "a sequence"));
    std::vector<T> values;
    values.reserve(node.value().size());
    for (std::size_t i = 0; i < node.value().size(); ++i) {
      auto value = Codec<T>::read(node.element(i));
      if (!value) return std::unexpected(value.error());
      values.push_back(std::move(*value));
    }
    return values;
  }
};

// A set as a JSON array in the set's order; an element the array repeats is
// kept once.
template <class T>
struct Codec<std::set<T>> {
  static void write(JsonWriter& out, const std::set<T>& values) {
    out.begin_array();
    for (const auto& value : values) Codec<T>::write(out, value);
    out.end_array();
  }
  static JsonResult<std::set<T>> read(const Node& node) {
    auto values = Codec<std::vector<T>>::read(node);
    if (!values) return std::unexpected(values.error());
    return std::set<T>(std::make_move_iterator(values->begin()),
                       std::make_move_iterator(values->end()));
  }
};

// ---- maps written as JSON objects ----

// How a map key becomes an object key and back. Key types that must pass a
// check before they exist (module ids) specialise it; plain strings pass.
template <class K>
struct KeyCodec;

template <>
struct KeyCodec<std::string> {
  static const std::string& text(const std::string& key) { return key; }
  static JsonResult<std::string> read(const std::string& key) { return key; }
};

// Written with the members in the map's order; read from an object, where a
// key given twice in the text keeps its later value, as in any JSON value.
template <class K, class V>
requires requires(const K& key) {
  KeyCodec<K>::text(key);
}
struct Codec<std::map<K, V>> {
  static void write(JsonWriter& out, const std::map<K, V>& map) {
    out.begin_object();
    for (const auto& [key, value] : map) {
      out.key(KeyCodec<K>::text(key));
      Codec<V>::write(out, value);
    }
    out.end_object();
  }
  static JsonResult<std::map<K, V>> read(const Node& node) {
    if (!node.value().is_object()) return std::unexpected(invalid_type(node.value(), "a map"));
    std::map<K, V> map;
    for (const auto& [text, inner] : node.value().get_ref<const Value::object_t&>()) {
      auto key = KeyCodec<K>::read(text);
      if (!key) return std::unexpected(key.error());
      auto value = Codec<V>::read(node.child(inner));
      if (!value) return std::unexpected(value.error());
      map.insert_or_assign(std::move(*key), std::move(*value));
    }
    return map;
  }
};

// ---- enumerations without data ----

// An object of exactly one key that its text gave once: the form of an
// enumeration's variant ({"name": content}).
bool is_one_key_object(const Node& node);

// The content of a unit variant in the one-key object form: null; also {}
// where `empty_when_buffered` is set and the content was buffered.
bool is_unit_content(const Node& node, const Value& content, bool empty_when_buffered = false);

// Reads the index of a name from its JSON string or from the one-key object
// of a unit variant.
JsonResult<std::size_t> read_enum_index(const Node& node, std::string_view type_name,
                                        std::span<const std::string_view> names,
                                        bool empty_unit_when_buffered = false);

template <class E>
constexpr bool buffered_empty_unit() {
  if constexpr (requires { EnumNames<E>::buffered_empty_unit; }) {
    return EnumNames<E>::buffered_empty_unit;
  } else {
    return false;
  }
}

template <class E>
requires std::is_enum_v<E> && requires {
  EnumNames<E>::names;
}
struct Codec<E> {
  static void write(JsonWriter& out, E value) {
    out.string(EnumNames<E>::names[static_cast<std::size_t>(value)]);
  }
  static JsonResult<E> read(const Node& node) {
    auto index = read_enum_index(node, EnumNames<E>::type_name, EnumNames<E>::names,
                                 buffered_empty_unit<E>());
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
  }
};

template <class E>
requires requires {
  EnumNames<E>::names;
}
constexpr std::string_view enum_name(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// ---- records ----

// Reads one record from its object form or from the positional array form.
//
//   static constexpr std::string_view kFields[] = {"code", "message", "retryable", "job_id",
//   "details"}; VORLANE_ASSIGN_OR_RETURN(auto fields, StructReader::open(node, "AppError", kFields,
//   4)); VORLANE_TRY(fields.required("code", error.code)); VORLANE_TRY(fields.optional("job_id",
//   error.job_id)); VORLANE_TRY(fields.defaulted("details", error.details));
//
// In object form a known key that the text repeated is refused, unknown keys
// are skipped. In array form the elements are the fields in declaration
// order; `min_elements` of them are required (the rest have defaults) and
// more elements than fields are refused.
class StructReader {
 public:
  static JsonResult<StructReader> open(const Node& node, std::string_view struct_name,
                                       std::span<const std::string_view> fields,
                                       std::size_t min_elements);
  // The same with min_elements = every field.
  static JsonResult<StructReader> open(const Node& node, std::string_view struct_name,
                                       std::span<const std::string_view> fields) {
    return open(node, struct_name, fields, fields.size());
  }

  [[nodiscard]] bool positional() const { return positional_; }
  // The field's node, or none when the key (or the array element) is absent.
  [[nodiscard]] std::optional<Node> field(std::string_view name) const;

  // Missing fails with "missing field `name`".
  template <class T>
  JsonResult<void> required(std::string_view name, T& out) const {
    auto node = field(name);
    if (!node) return std::unexpected(missing_field(name));
    return assign(*node, out);
  }
  // Missing or null gives absent.
  template <class T>
  JsonResult<void> optional(std::string_view name, std::optional<T>& out) const {
    auto node = field(name);
    if (!node) {
      out.reset();
      return {};
    }
    return assign(*node, out);
  }
  // A present value is read as T (null included, which most T refuse); missing
  // leaves `out` empty. Readers that must report a bad value before a missing
  // field read every field this way first and check for absent ones after.
  template <class T>
  JsonResult<void> present(std::string_view name, std::optional<T>& out) const {
    auto node = field(name);
    if (!node) return {};
    auto value = Codec<T>::read(*node);
    if (!value) return std::unexpected(value.error());
    out.emplace(std::move(*value));
    return {};
  }
  // Missing leaves `out` as it is (its default); a present value is read as T.
  template <class T>
  JsonResult<void> defaulted(std::string_view name, T& out) const {
    auto node = field(name);
    if (!node) return {};
    return assign(*node, out);
  }

 private:
  StructReader(const Node& node, std::span<const std::string_view> fields, bool positional)
      : node_(node), fields_(fields), positional_(positional) {}
  template <class T>
  static JsonResult<void> assign(const Node& node, T& out) {
    auto value = Codec<T>::read(node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  }

  Node node_;
  std::span<const std::string_view> fields_;
  bool positional_;
};

// "struct <name>", the expectation of a record's errors.
std::string struct_expectation(std::string_view struct_name);

// Writes an object's keys in the order of the calls:
//   ObjectWriter(out).field("code", error.code).field("message", error.message);
class ObjectWriter {
 public:
  explicit ObjectWriter(JsonWriter& out) : out_(out) { out_.begin_object(); }
  ~ObjectWriter() { out_.end_object(); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  template <class T>
  ObjectWriter& field(std::string_view name, const T& value) {
    out_.key(name);
    Codec<T>::write(out_, value);
    return *this;
  }
  // Leaves the key out when the value is absent.
  template <class T>
  ObjectWriter& field_if(std::string_view name, const std::optional<T>& value) {
    if (value) field(name, *value);
    return *this;
  }

 private:
  JsonWriter& out_;
};

// ---- whole values ----

template <class T>
[[nodiscard]] std::string to_compact(const T& value) {
  std::string out;
  JsonWriter writer(out);
  Codec<T>::write(writer, value);
  return out;
}

template <class T>
[[nodiscard]] std::string to_pretty(const T& value) {
  std::string out;
  JsonWriter writer(out, JsonWriter::Style::pretty);
  Codec<T>::write(writer, value);
  return out;
}

// The record as a JSON value: its keys then sort in ascending byte order.
// Built directly, never through text, so it holds everything the record
// holds (a value read at the depth limit included).
template <class T>
[[nodiscard]] Value to_value(const T& value) {
  Value tree;
  JsonWriter writer(tree);
  Codec<T>::write(writer, value);
  return tree;
}

// Reads a record from a whole JSON text: a repeated known key is refused and
// only white space may follow the value.
template <class T>
[[nodiscard]] JsonResult<T> from_text(std::string_view text, const ParseOptions& options = {}) {
  auto document = parse_document(text, options);
  if (!document) return std::unexpected(document.error());
  return Codec<T>::read(document->root());
}

// Reads a record from a JSON value (which cannot hold a key twice).
template <class T>
[[nodiscard]] JsonResult<T> from_value(const Value& value) {
  return Codec<T>::read(Node(value));
}

}  // namespace vorlane_model::json
