#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::types {

using Attribute = std::pair<std::string, std::string>;

// The header element of an MDict file: every attribute in document order,
// and the ones the reader acts on.
struct Header {
  std::string xml;
  std::string tag;
  std::vector<Attribute> attributes;
  std::string generated_by_engine_version;
  std::string required_engine_version;
  std::optional<std::string> encoding;
  std::optional<std::string> format;
  std::optional<std::string> description;
  std::optional<std::string> title;
  std::optional<std::string> creation_date;
  bool key_case_sensitive = false;
  bool strip_key = false;
  std::uint8_t encrypted = 0;  // bit set 0..3; bit 1 scrambles the key index
};

}  // namespace quillet::types
