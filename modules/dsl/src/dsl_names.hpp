#pragma once

#include <string>
#include <string_view>

namespace vorlane_dsl {

// ASCII letters lower-cased, every other byte kept.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `text` without the blanks and tabs around it (DSL's own indentation
// characters).
[[nodiscard]] inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A dictionary's name without ".dz" and then ".dsl" (any letter case).
[[nodiscard]] inline std::string base_of(std::string name) {
  if (ascii_lower(name).ends_with(".dz")) name.resize(name.size() - 3);
  if (ascii_lower(name).ends_with(".dsl")) name.resize(name.size() - 4);
  return name;
}

}  // namespace vorlane_dsl
