#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::json {

// The index of a variant's name among `tags`: "variant identifier" for a
// value that is no string, an unknown variant naming every tag otherwise.
JsonResult<std::size_t> read_variant_tag(const Node& tag, std::span<const std::string_view> tags);

// Reads an internally tagged enumeration: an object whose member `tag_key`
// names the variant (missing: "missing field", given twice: "duplicate
// field") beside the variant's own keys, or an array whose first element is
// the name and whose further elements are the variant's values in order.
// `read_body(index, body)` reads the variant from the object itself or from
// the array of the remaining elements. Any other JSON type fails with
// "internally tagged enum <enum_name>".
template <class T, class ReadBody>
[[nodiscard]] JsonResult<T> read_internally_tagged(const Node& node, std::string_view tag_key,
                                                   std::span<const std::string_view> tags,
                                                   std::string_view enum_name,
                                                   ReadBody&& read_body) {
  const Value& value = node.value();
  if (value.is_object()) {
    if (node.key_repeated(tag_key)) return std::unexpected(duplicate_field(tag_key));
    auto tag = node.find(tag_key);
    if (!tag) return std::unexpected(missing_field(tag_key));
    auto index = read_variant_tag(*tag, tags);
    if (!index) return std::unexpected(std::move(index).error());
    return read_body(*index, node);
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(missing_field(tag_key));
    auto index = read_variant_tag(node.element(0), tags);
    if (!index) return std::unexpected(std::move(index).error());
    const Value rest(value.begin() + 1, value.end());
    return read_body(*index, node.child(rest));
  }
  return std::unexpected(invalid_type(value, "internally tagged enum " + std::string(enum_name)));
}

}  // namespace vorlane_model::json
