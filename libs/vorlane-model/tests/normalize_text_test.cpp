#include "vorlane_model/entry/normalize_text.hpp"

#include <gtest/gtest.h>

#include "vorlane_model/entry/legacy_converter_credit.hpp"

namespace vorlane_model::entry {
namespace {

TEST(NormalizeTextTest, Table) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  Hello,\u00A0 World\t", "hello, world"},
      {"  Hello, World\t", "hello, world"},  // the ASCII road gives the same
      {"", ""},
      {"\u3000\u2028", ""},
      {" \t\n\v\f\r", ""},
      // Every White_Space character splits; U+200B, U+FEFF and U+180E do not.
      {"a\u0085b\u1680c\u2000d\u200Ae\u2029f\u202Fg\u205Fh", "a b c d e f g h"},
      {"a\u200Bb", "a\u200Bb"},
      {"a\uFEFFb\u180Ec", "a\uFEFFb\u180Ec"},
      {"a\x1F"
       "b",
       "a\x1F"
       "b"},  // information separators are no white space
      {"E\u0301", "\u00E9"},
      {"\u0415\u0308", "\u0451"},
      {"\u0130", "i\u0307"},
      {"ΟΔΟΣ", "οδοσ"},  // no final sigma
      {"ς", "ς"},        // an existing final sigma stays
      {"\u212A", "k"},   // KELVIN SIGN
      {"\u01C5", "\u01C6"},
      {"\u00DF", "\u00DF"},
      {"\u1E9E", "\u00DF"},  // capital sharp s
      {"КОТ  Пёс", "кот пёс"},
      {"\u0041\u030A", "\u00E5"},  // lower-cased result composes again
      {"\xFF"
       "A",
       "\uFFFD"
       "a"},  // ill-formed input reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_text(c.input), c.expected) << c.input;
}

TEST(LegacyConverterCreditTest, Table) {
  const std::string site(kLegacyConverterSite);
  const auto colon = site.find(':');
  const std::string escaped = site.substr(0, colon) + "\\" + site.substr(colon);
  const std::string english = "Converted with Converter — " + site;
  const std::string russian = "Конвертировано с помощью Converter — " + site;
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"Intro\n" + english, "Intro"},
      {"Intro\n" + russian, "Intro"},
      {"Intro\nConverted with Converter — " + escaped, "Intro"},
      {"Intro\n   " + english + " \t", "Intro"},
      {"A\r\n" + english + "\r\nB\r\n", "A\r\nB"},
      {english + "\nIntro\n" + russian + "\n", "Intro"},
      {english, ""},
      {english + "\n\n\r\n", ""},
      {"Intro \t\n" + english, "Intro \t"},  // trailing blanks stay
      // No credit line: unchanged, trailing line breaks included.
      {"Intro\nconverted with converter — " + site + "\n\n",
       "Intro\nconverted with converter — " + site + "\n\n"},
      {"Intro\nConverted with Converter - " + site + "\n",
       "Intro\nConverted with Converter - " + site + "\n"},
      {"Intro\nConverted with Converter – " + site + "\n",
       "Intro\nConverted with Converter – " + site + "\n"},
      {"Intro\nConverted with Converter\r\n", "Intro\nConverted with Converter\r\n"},
      {"Intro\n" + english + "/more\n", "Intro\n" + english + "/more\n"},
      {"Intro\nSee: " + english + "\n", "Intro\nSee: " + english + "\n"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_legacy_converter_credit(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace vorlane_model::entry
