/*
 * Turns a key into the form used for comparison: depending on three flags, it drops ASCII
 * characters that are not letters or digits, folds case and unifies path separators. A single walk
 * emits the resulting characters, and both the length count and the writer use it, so a measured
 * length matches what is later written.
 */
#include "quillet/core/normalize.hpp"

#include <unicode/ustring.h>

#include "quillet/limits/allocation.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace quillet::core::normalize {
namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Calls `emit` with every character of the full lower-case mapping of a
// non-ASCII character (which may be more than one character).
template <class Emit>
void lower_full(char32_t c, Emit&& emit) {
  // Two UTF-16 units are enough for one character, since those above U+FFFF take a surrogate pair.
  // If the mapping fails or needs more than 8 units, the character is kept as it is.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length > 8) {
    emit(c);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 out = 0;
    U16_NEXT(lowered, i, length, out);
    emit(static_cast<char32_t>(out));
  }
}

template <class Emit>
void walk(const KeyNormalizer& flags, std::string_view key, Emit&& emit) {
  bool at_start = true;
  std::size_t pos = 0;
  while (pos < key.size()) {
    char32_t c = vorlane_model::text::next_code_point(key, pos);
    bool ascii = c < 0x80;
    if (flags.resource_paths) {
      // The flag stays true while separators are skipped, so a whole leading run goes: without
      // stripping, `//img/a.png` becomes `img\a.png`.
      if (at_start && (c == '\\' || c == '/')) continue;
      at_start = false;
      // With stripping on, inner separators are dropped here as well and never reach the slash
      // rewrite below.
      if (flags.strip_key && ascii && !is_ascii_alnum(c)) continue;
      if (c == '/') c = '\\';
    } else if (flags.strip_key && ascii && !is_ascii_alnum(c)) {
      continue;
    }
    if (flags.keep_case) {
      emit(c);
    } else if (ascii) {
      emit(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      lower_full(c, emit);
    }
  }
}

}  // namespace

void KeyNormalizer::normalize_into(std::string_view key, std::string& out) const {
  walk(*this, key, [&out](char32_t c) { vorlane_model::text::append_utf8(out, c); });
}

Result<std::uint64_t> KeyNormalizer::normalized_len(std::string_view key) const {
  std::uint64_t total = 0;
  bool overflow = false;
  walk(*this, key,
       [&](char32_t c) { overflow |= __builtin_add_overflow(total, utf8_length(c), &total); });
  if (overflow) return error::fail(Error::malformed("normalized key length overflow"));
  return total;
}

Result<std::string> KeyNormalizer::normalize(std::string_view key) const {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t length, normalized_len(key));
  std::string out;
  if (auto room = limits::try_reserve_text(out, length, "normalized key"); !room) {
    return error::fail(Error::allocation("normalized key", length));
  }
  normalize_into(key, out);
  return out;
}

}  // namespace quillet::core::normalize
