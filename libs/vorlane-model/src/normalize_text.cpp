#include "vorlane_model/entry/normalize_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_model::entry {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII needs no NFC and lower-cases byte by byte; most headwords of the
// western dictionaries take this road.
std::string normalize_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (char c : text) {
    if (text::is_white_space(static_cast<unsigned char>(c))) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(ascii_lower(c));
  }
  return out;
}

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* found = icu::Normalizer2::getNFCInstance(status);
    // Without its data ICU cannot normalise at all; no text could be indexed.
    if (U_FAILURE(status) || found == nullptr) std::abort();
    return found;
  }();
  return *instance;
}

// Text already in NFC, the common case, is handed back without a copy.
std::string to_nfc(std::string text) {
  UErrorCode status = U_ZERO_ERROR;
  if (nfc().isNormalizedUTF8(text, status) && U_SUCCESS(status)) return text;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  status = U_ZERO_ERROR;
  nfc().normalizeUTF8(0, text, sink, nullptr, status);
  return out;
}

// The full lower-case mapping of every code point that has one, each taken
// alone. A lone code point has no neighbours, so the final-sigma rule never
// applies, and the root locale ("") keeps the Turkish and Lithuanian rules out.
class LowerCaseTable {
 public:
  LowerCaseTable() {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changing(u"[:Changes_When_Lowercased:]", status);
    if (U_FAILURE(status)) std::abort();
    for (std::int32_t r = 0; r < changing.getRangeCount(); ++r) {
      for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
        UChar source[2];
        std::int32_t source_length = 0;
        U16_APPEND_UNSAFE(source, source_length, c);
        UChar lowered[8];
        status = U_ZERO_ERROR;
        const std::int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
        if (U_FAILURE(status)) std::abort();
        std::string utf8;
        for (std::int32_t i = 0; i < length;) {
          UChar32 out = 0;
          U16_NEXT(lowered, i, length, out);
          text::append_utf8(utf8, static_cast<char32_t>(out));
        }
        if (c < kDirectLimit && utf8.size() <= 4) {
          auto& direct = direct_[static_cast<std::size_t>(c)];
          utf8.copy(direct.bytes.data(), utf8.size());
          direct.size = static_cast<std::uint8_t>(utf8.size());
        } else {
          mapping_.emplace(static_cast<char32_t>(c), std::move(utf8));
        }
      }
    }
  }

  // `original` holds the UTF-8 bytes of `c`, copied when it has no mapping.
  void append_lower(std::string& out, char32_t c, std::string_view original) const {
    if (c < kDirectLimit) {
      const auto& direct = direct_[c];
      out.append(direct.size != 0 ? std::string_view(direct.bytes.data(), direct.size) : original);
      return;
    }
    auto it = mapping_.find(c);
    out.append(it == mapping_.end() ? original : std::string_view(it->second));
  }

 private:
  // The scripts most dictionaries use (Latin, Greek, Cyrillic and their
  // neighbours) lie below this; a flat table spares them the hash look-up.
  static constexpr UChar32 kDirectLimit = 0x2000;
  struct Utf8Bytes {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;  // 0: the code point has no mapping
  };
  std::array<Utf8Bytes, kDirectLimit> direct_{};
  std::unordered_map<char32_t, std::string> mapping_;
};

const LowerCaseTable& lower_case_table() {
  static const LowerCaseTable table;
  return table;
}

std::string compose_lower_compose(std::string text) {
  const std::string composed = to_nfc(std::move(text));
  const LowerCaseTable& table = lower_case_table();
  std::string lowered;
  lowered.reserve(composed.size());
  for (std::size_t pos = 0; pos < composed.size();) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(composed, pos);
    table.append_lower(lowered, c, std::string_view(composed).substr(start, pos - start));
  }
  return to_nfc(std::move(lowered));
}

}  // namespace

std::string normalize_text(std::string_view text) {
  if (is_ascii(text)) return normalize_ascii(text);

  std::string joined;
  joined.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    if (text::is_white_space(c)) {
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined.push_back(' ');
    pending_blank = false;
    // Valid input is copied as it stands; only ill-formed bytes are rewritten.
    if (c == U'\uFFFD') {
      text::append_utf8(joined, c);
    } else {
      joined.append(text.substr(start, pos - start));
    }
  }

  return compose_lower_compose(std::move(joined));
}

std::string fold_case_nfc(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    text::append_utf8(valid, text::next_code_point(text, pos));
  }
  return compose_lower_compose(std::move(valid));
}

}  // namespace vorlane_model::entry
