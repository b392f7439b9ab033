/*
 * Decides whether a text can serve as a single file name, by ruling out special names, broken
 * UTF-8 and forbidden characters.
 */
#include "vorlane_model/fs/file_name_rule.hpp"

#include "vorlane_model/text/utf8.hpp"

namespace vorlane_model::fs {

bool forbidden_in_file_name(char32_t c) {
  const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  return control || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' ||
         c == U'\\' || c == U'|';
}

bool legal_file_name(std::string_view text) {
  // Encoding is checked first because the loop below decodes code points, each decode moving the
  // position on.
  if (text.empty() || text == "." || text == ".." || !vorlane_model::text::is_valid_utf8(text)) {
    return false;
  }
  for (std::size_t pos = 0; pos < text.size();) {
    if (forbidden_in_file_name(vorlane_model::text::next_code_point(text, pos))) return false;
  }
  return true;
}

}  // namespace vorlane_model::fs
