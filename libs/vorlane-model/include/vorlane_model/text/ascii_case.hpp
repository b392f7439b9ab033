#pragma once

#include <string>
#include <string_view>

namespace vorlane_model::text {

// `text` with only the ASCII letters A to Z lower-cased, whatever the
// locale: names in CSS, HTML and protocols compare this way, and any other
// byte (UTF-8 included) stays as it is.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vorlane_model::text
