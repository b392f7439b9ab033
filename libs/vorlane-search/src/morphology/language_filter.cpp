/*
 * Decides whether an index labelled with a free-form language name or code should be searched for
 * words of a given language. The label is reduced to a short lower-case key, which is looked up in
 * a fixed table. A known label admits English, Russian or neither, while an unknown one admits
 * both, so an odd label does not hide an index.
 */
#include "vorlane_search/morphology/language_filter.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <string>

namespace vorlane_search::morphology {
namespace {

// `neither` marks a language that is recognised but has no morphology here, unlike a label missing
// from the table.
enum class Admits { english, russian, neither };

struct Tag {
  std::string_view text;
  Admits admits;
};

// Texts are compared with the output of `language_key`, so an entry must be lower-case and free of
// white space, hyphens and underscores, or it can never match. "en-US" and "English (UK)" need no
// entries of their own, since they are cut to "en" and "english".
constexpr auto kTags = std::to_array<Tag>({
    {"en", Admits::english},
    {"eng", Admits::english},
    {"english", Admits::english},
    {"englishuk", Admits::english},
    {"englishus", Admits::english},
    {"englishbritish", Admits::english},
    {"englishamerican", Admits::english},
    {"английский", Admits::english},
    {"ru", Admits::russian},
    {"rus", Admits::russian},
    {"russian", Admits::russian},
    {"русский", Admits::russian},
    {"zh", Admits::neither},
    {"ja", Admits::neither},
    {"ko", Admits::neither},
    {"de", Admits::neither},
    {"fr", Admits::neither},
    {"uk", Admits::neither},
    {"es", Admits::neither},
    {"it", Admits::neither},
    {"pt", Admits::neither},
    {"pl", Admits::neither},
    {"nl", Admits::neither},
    {"tr", Admits::neither},
    {"sv", Admits::neither},
    {"el", Admits::neither},
    {"ar", Admits::neither},
    {"he", Admits::neither},
    {"hi", Admits::neither},
    {"vi", Admits::neither},
    {"cs", Admits::neither},
    {"be", Admits::neither},
    {"bg", Admits::neither},
    {"zho", Admits::neither},
    {"chi", Admits::neither},
    {"jpn", Admits::neither},
    {"kor", Admits::neither},
    {"deu", Admits::neither},
    {"ger", Admits::neither},
    {"fra", Admits::neither},
    {"fre", Admits::neither},
    {"ukr", Admits::neither},
    {"spa", Admits::neither},
    {"ita", Admits::neither},
    {"por", Admits::neither},
    {"pol", Admits::neither},
    {"nld", Admits::neither},
    {"tur", Admits::neither},
    {"swe", Admits::neither},
    {"ell", Admits::neither},
    {"ara", Admits::neither},
    {"heb", Admits::neither},
    {"hin", Admits::neither},
    {"vie", Admits::neither},
    {"ces", Admits::neither},
    {"bel", Admits::neither},
    {"bul", Admits::neither},
    {"dutch", Admits::neither},
    {"greek", Admits::neither},
    {"hindi", Admits::neither},
    {"czech", Admits::neither},
    {"korean", Admits::neither},
    {"german", Admits::neither},
    {"french", Admits::neither},
    {"polish", Admits::neither},
    {"arabic", Admits::neither},
    {"hebrew", Admits::neither},
    {"chinese", Admits::neither},
    {"spanish", Admits::neither},
    {"italian", Admits::neither},
    {"turkish", Admits::neither},
    {"swedish", Admits::neither},
    {"japanese", Admits::neither},
    {"ukrainian", Admits::neither},
    {"bulgarian", Admits::neither},
    {"portuguese", Admits::neither},
    {"vietnamese", Admits::neither},
    {"belarusian", Admits::neither},
    {"chineses", Admits::neither},
    {"chineset", Admits::neither},
    {"chineseprc", Admits::neither},
    {"chinesesimplified", Admits::neither},
    {"chinesetraditional", Admits::neither},
});

// Trimmed of Unicode white space, lower-cased by the full Unicode mapping, and
// cut before the first white space, hyphen or underscore.
std::string language_key(std::string_view text) {
  // Malformed UTF-8 becomes replacement characters instead of an error, so such a label usually
  // just misses the table.
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Positions count UTF-16 units, while `char32At` and `moveIndex32` work by whole code points, so
  // a surrogate pair is never split.
  int32_t begin = 0;
  int32_t end = unicode.length();
  while (begin < end && u_isUWhiteSpace(unicode.char32At(begin)))
    begin = unicode.moveIndex32(begin, 1);
  // Stopping at the first white space also removes any trailing space. For " pt_BR " the cut falls
  // at the underscore and leaves "pt"; a label of white space alone leaves an empty key.
  int32_t cut = begin;
  while (cut < end) {
    auto c = unicode.char32At(cut);
    if (u_isUWhiteSpace(c) || c == '-' || c == '_') break;
    cut = unicode.moveIndex32(cut, 1);
  }
  icu::UnicodeString head(unicode, begin, cut - begin);
  // The root locale keeps the result independent of the system's language: under Turkish rules
  // "ITA" would get a dotless i and miss "ita".
  head.toLower(icu::Locale::getRoot());
  std::string key;
  head.toUTF8String(key);
  return key;
}

}  // namespace

bool index_language_admits(std::string_view index_language, Language language) {
  auto key = language_key(index_language);
  auto tag = std::ranges::find(kTags, std::string_view(key), &Tag::text);
  // An empty key lands here too, as no entry has empty text, so an index without a label is
  // admitted for both languages.
  if (tag == kTags.end()) return true;
  switch (tag->admits) {
    case Admits::english:
      return language == Language::english;
    case Admits::russian:
      return language == Language::russian;
    case Admits::neither:
      return false;
  }
  return false;
}

}  // namespace vorlane_search::morphology
