/*
 * Holds the shared pieces of the JSON readers: error texts, readers for strings, booleans and
 * ranged integers, enum and tag lookup, and StructReader, which reaches struct fields by key or by
 * position. Failures travel as JsonError inside JsonResult. Readers test the type first, so a
 * wrong type gives "invalid type", while an integer outside its range gives "invalid value". Enum
 * names and tags become indexes into the caller's list, so its order must match what the caller
 * maps them to.
 */
#include <algorithm>

#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/tagged_enum.hpp"

namespace vorlane_model::json {

// Scalars are named with their content, as in integer `5`; arrays and objects by type alone, so a
// large one does not fill the message.
std::string describe_found(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string: {
      std::string out = "string ";
      append_quoted(out, value.get_ref<const std::string&>());
      return out;
    }
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Value::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Value::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    // Takes null, and also nlohmann's binary and discarded types, which have no case of their own.
    default:
      return "null";
  }
}

// For a value of the wrong type: 5 read as a boolean gives "invalid type: integer `5`, expected a
// boolean".
JsonError invalid_type(const Value& found, std::string_view expected) {
  return JsonError{"invalid type: " + describe_found(found) + ", expected " +
                   std::string(expected)};
}

// For the right type with a refused value: 300 against a maximum of 255 gives "invalid value:
// integer `300`, expected" and the caller's type name.
JsonError invalid_value(const Value& found, std::string_view expected) {
  return JsonError{"invalid value: " + describe_found(found) + ", expected " +
                   std::string(expected)};
}

JsonError missing_field(std::string_view name) {
  return JsonError{"missing field `" + std::string(name) + "`"};
}

JsonError duplicate_field(std::string_view name) {
  return JsonError{"duplicate field `" + std::string(name) + "`"};
}

JsonError invalid_length(std::size_t length, std::string_view expected) {
  return JsonError{"invalid length " + std::to_string(length) + ", expected " +
                   std::string(expected)};
}

// The wording follows the number of names: none gives "nothing", one the name itself, two "`a` or
// `b`", and three or more "one of `a`, `b`, `c`".
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected ";
  if (expected.empty()) return JsonError{message + "nothing"};
  if (expected.size() == 1) return JsonError{message + "`" + std::string(expected[0]) + "`"};
  if (expected.size() == 2) {
    return JsonError{message + "`" + std::string(expected[0]) + "` or `" +
                     std::string(expected[1]) + "`"};
  }
  message += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) message += ", ";
    message += "`" + std::string(expected[i]) + "`";
  }
  return JsonError{message};
}

std::string struct_expectation(std::string_view struct_name) {
  return "struct " + std::string(struct_name);
}

JsonResult<std::string> Codec<std::string>::read(const Node& node) {
  if (!node.value().is_string()) return std::unexpected(invalid_type(node.value(), "a string"));
  return node.value().get_ref<const std::string&>();
}

JsonResult<bool> Codec<bool>::read(const Node& node) {
  if (!node.value().is_boolean()) return std::unexpected(invalid_type(node.value(), "a boolean"));
  return node.value().get<bool>();
}

// Callers must keep min <= 0 <= max: a number held as unsigned is compared with max alone, and max
// itself is cast to unsigned.
JsonResult<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                     std::string_view type_name) {
  const Value& value = node.value();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Compared before the cast, because a number of 2^63 or more does not fit the signed type.
    if (number > static_cast<std::uint64_t>(max)) {
      return std::unexpected(invalid_value(value, type_name));
    }
    return static_cast<std::int64_t>(number);
  }
  // is_number_integer() is true for unsigned values as well, so the unsigned branch has to come
  // first.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max) return std::unexpected(invalid_value(value, type_name));
    return number;
  }
  // Floats end here too, even 1.0; nothing is rounded to an integer.
  return std::unexpected(invalid_type(value, type_name));
}

JsonResult<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max,
                                        std::string_view type_name) {
  const Value& value = node.value();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return std::unexpected(invalid_value(value, type_name));
    return number;
  }
  // nlohmann keeps non-negative integers unsigned, so this is a negative one.
  if (value.is_number_integer()) return std::unexpected(invalid_value(value, type_name));
  return std::unexpected(invalid_type(value, type_name));
}

// Tests for the {"name": content} form of an enum. Once it returns true, callers may dereference
// the object's begin().
bool is_one_key_object(const Node& node) {
  const Value& value = node.value();
  if (!value.is_object() || value.size() != 1) return false;
  // {"a":1,"a":null} holds one key once parsed, but its text gave two.
  return !node.key_repeated(value.get_ref<const Value::object_t&>().begin()->first);
}

// null always counts as no content. An empty object does so only when the caller allows it and the
// node is buffered; the same {} in an unbuffered node is refused.
bool is_unit_content(const Node& node, const Value& content, bool empty_when_buffered) {
  if (content.is_null()) return true;
  return empty_when_buffered && node.buffered() && content.is_object() && content.empty();
}

// Accepts "name" or {"name":null} and returns the name's position in names.
JsonResult<std::size_t> read_enum_index(const Node& node, std::string_view type_name,
                                        std::span<const std::string_view> names,
                                        bool empty_unit_when_buffered) {
  const Value& value = node.value();
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (is_one_key_object(node)) {
    const auto& [key, inner] = *value.get_ref<const Value::object_t&>().begin();
    if (!is_unit_content(node, inner, empty_unit_when_buffered)) {
      return std::unexpected(invalid_type(inner, "unit variant"));
    }
    // key refers to the object's own string, so the pointer stays valid after this block.
    name = &key;
  } else {
    return std::unexpected(invalid_type(value, "enum " + std::string(type_name)));
  }
  auto it = std::find(names.begin(), names.end(), *name);
  if (it == names.end()) return std::unexpected(unknown_variant(*name, names));
  return static_cast<std::size_t>(it - names.begin());
}

// Stricter than read_enum_index: a tag must be a plain string, and the one-key object form is
// refused.
JsonResult<std::size_t> read_variant_tag(const Node& tag, std::span<const std::string_view> tags) {
  if (!tag.value().is_string())
    return std::unexpected(invalid_type(tag.value(), "variant identifier"));
  const auto& name = tag.value().get_ref<const std::string&>();
  auto it = std::find(tags.begin(), tags.end(), name);
  if (it == tags.end()) return std::unexpected(unknown_variant(name, tags));
  return static_cast<std::size_t>(it - tags.begin());
}

// A struct may come as an object, or as an array with its values in the order of fields.
// min_elements lets trailing fields be left off the array: with 4 fields and a minimum of 2,
// lengths 2 to 4 pass.
JsonResult<StructReader> StructReader::open(const Node& node, std::string_view struct_name,
                                            std::span<const std::string_view> fields,
                                            std::size_t min_elements) {
  const Value& value = node.value();
  if (value.is_object()) {
    // Looks for repeats of the struct's own fields; an unlisted key given twice passes. Missing
    // fields are not reported here but show up as nullopt from field().
    for (const auto& name : fields) {
      if (node.key_repeated(name)) return std::unexpected(duplicate_field(name));
    }
    return StructReader(node, fields, false);
  }
  if (value.is_array()) {
    // The message names the full field count even where a shorter array would pass.
    if (value.size() < min_elements || value.size() > fields.size()) {
      return std::unexpected(
          invalid_length(value.size(), struct_expectation(struct_name) + " with " +
                                           std::to_string(fields.size()) + " elements"));
    }
    return StructReader(node, fields, true);
  }
  return std::unexpected(invalid_type(value, struct_expectation(struct_name)));
}

// Gives nullopt for an absent key or for an array too short to reach the field. With fields a and
// b and the array [7], a gives 7 and b gives nullopt. A null that is present still gives a node.
std::optional<Node> StructReader::field(std::string_view name) const {
  if (!positional_) return node_.find(name);
  auto it = std::find(fields_.begin(), fields_.end(), name);
  const auto index = static_cast<std::size_t>(it - fields_.begin());
  if (it == fields_.end() || index >= node_.value().size()) return std::nullopt;
  return node_.element(index);
}

}  // namespace vorlane_model::json
