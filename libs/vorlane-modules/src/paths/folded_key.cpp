/*
 * Turns a UTF-8 path into a comparison key by folding it as UTF-16 with ICU and converting back.
 * If normalization fails, the text goes on as it was, so the function reports no error.
 */
#include "paths/folded_key.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vorlane_modules::paths {
namespace {

icu::UnicodeString to_nfc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = nfc->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

}  // namespace

std::string folded_key(std::string_view path) {
  icu::UnicodeString text = to_nfc(icu::UnicodeString::fromUTF8(
      icu::StringPiece(path.data(), static_cast<std::int32_t>(path.size()))));
  // The root locale: full mappings without any language's special cases.
  text.toUpper(icu::Locale::getRoot());
  // "Straße" is "STRASSE" by now and becomes "strasse"; lower-casing alone would have kept the
  // "ß".
  text.toLower(icu::Locale::getRoot());
  std::string out;
  to_nfc(text).toUTF8String(out);
  return out;
}

}  // namespace vorlane_modules::paths
