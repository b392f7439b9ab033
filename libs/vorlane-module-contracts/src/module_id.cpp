/*
 * Checks module IDs and turns text into ModuleId values. ModuleId::from_str is the common gate:
 * the JSON value codec passes its string to the key codec, which calls from_str, so IDs used as
 * object keys and as values obey the same rules.
 */
#include "vorlane_module_contracts/manifest/module_id.hpp"

namespace vorlane_module_contracts::manifest {
namespace {

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_segment_char(char c) {
  return is_lower(c) || (c >= '0' && c <= '9') || c == '-';
}

// An ID needs at least two dot-separated segments, each starting with a lowercase letter.
// "acme.tool-2" passes; "acme", "acme.2x" and "acme..tool" do not.
bool valid_module_id(std::string_view text) {
  if (text.size() > ModuleId::kMaxBytes || text.find('.') == std::string_view::npos) return false;
  while (true) {
    const auto dot = text.find('.');
    const auto segment = text.substr(0, dot);
    if (segment.empty() || !is_lower(segment.front())) return false;
    for (char c : segment) {
      if (!is_segment_char(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    // The return above must come first, since npos + 1 would wrap to 0. After a trailing dot the
    // text becomes empty, and the next round refuses the empty segment.
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

vorlane_model::error::Result<ModuleId> ModuleId::from_str(std::string_view text) {
  if (!valid_module_id(text))
    return vorlane_model::error::fail("invalid_module_id", "Некорректный ID модуля");
  return ModuleId(std::string(text));
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

using vorlane_module_contracts::manifest::ModuleId;

JsonResult<ModuleId> KeyCodec<ModuleId>::read(const std::string& key) {
  auto id = ModuleId::from_str(key);
  if (!id) return std::unexpected(JsonError::from_app_error(id.error()));
  return std::move(*id);
}

JsonResult<ModuleId> Codec<ModuleId>::read(const Node& node) {
  // The type is tested first because get_ref needs a value that really holds a string.
  if (!node.value().is_string()) return std::unexpected(invalid_type(node.value(), "a string"));
  return KeyCodec<ModuleId>::read(node.value().get_ref<const std::string&>());
}

}  // namespace vorlane_model::json
