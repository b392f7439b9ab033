#pragma once

#include <compare>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_contracts::manifest {

// A reverse-DNS module identifier. Module ids become map keys and path
// components, so the only way in from outside text is `from_str`, and every
// JSON reader of an id (map keys included) goes through it.
class ModuleId {
 public:
  static constexpr std::size_t kMaxBytes = 128;

  // At most 128 bytes, two or more "."-separated segments, each a lower-case
  // ASCII letter followed by lower-case letters, digits or hyphens; else
  // `invalid_module_id` "Некорректный ID модуля".
  [[nodiscard]] static vorlane_model::error::Result<ModuleId> from_str(std::string_view text);

  [[nodiscard]] const std::string& str() const { return text_; }

  // Byte order, a proper prefix first.
  friend bool operator==(const ModuleId&, const ModuleId&) = default;
  friend std::strong_ordering operator<=>(const ModuleId&, const ModuleId&) = default;

 private:
  explicit ModuleId(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const ModuleId& id) {
  return out << id.str();
}

}  // namespace vorlane_module_contracts::manifest

namespace vorlane_model::json {

// A JSON string that passes ModuleId::from_str; a refused one fails with the
// error's text form "invalid_module_id: Некорректный ID модуля".
template <>
struct Codec<vorlane_module_contracts::manifest::ModuleId> {
  static void write(JsonWriter& out, const vorlane_module_contracts::manifest::ModuleId& id) {
    out.string(id.str());
  }
  static JsonResult<vorlane_module_contracts::manifest::ModuleId> read(const Node& node);
};

// Maps keyed by module id (module sets, dependencies) check every key.
template <>
struct KeyCodec<vorlane_module_contracts::manifest::ModuleId> {
  static const std::string& text(const vorlane_module_contracts::manifest::ModuleId& id) {
    return id.str();
  }
  static JsonResult<vorlane_module_contracts::manifest::ModuleId> read(const std::string& key);
};

}  // namespace vorlane_model::json
