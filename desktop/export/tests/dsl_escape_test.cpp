/*
 * Checks the two DSL escapers against tables of input and expected output: dsl_text protects the
 * characters that DSL markup uses, quoted prepares a value to stand between double quotes.
 */
#include "vorlane_desktop/dsl_export/dsl_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorlane_desktop::dsl_export {
namespace {

TEST(DslEscape, DslTextEscapesEachSpecialCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#", R"(\#)"},
      {"(", R"(\()"},
      {")", R"(\))"},
      {"<", R"(\<)"},
      {">", R"(\>)"},
      {"@", R"(\@)"},
      {"[", R"(\[)"},
      {"]", R"(\])"},
      {"\\", R"(\\)"},
      {"{", R"(\{)"},
      {"}", R"(\})"},
      {"~", R"(\~)"},
      {"a[b]", R"(a\[b\])"},
      // Everything else passes: quotes, line ends, other punctuation, UTF-8.
      {"\"x\"\n\r\t*^$!", "\"x\"\n\r\t*^$!"},
      {"слово", "слово"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dsl_text(in), out) << in;
}

TEST(DslEscape, QuotedDoublesBackslashesThenEscapesQuotesAndFlattensLines) {
  // \" gives \\\": were quotes escaped first, the doubling would hit the new backslash too and
  // give \\\\". \r and \n each become a space, so \r\n gives two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(a\b)", R"(a\\b)"}, {R"(say "hi")", R"(say \"hi\")"},
      {R"(\")", R"(\\\")"},  {"a\nb\rc\r\nd", "a b c  d"},
      {"[x] #y", "[x] #y"},  {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(in), out) << in;
}

}  // namespace
}  // namespace vorlane_desktop::dsl_export
