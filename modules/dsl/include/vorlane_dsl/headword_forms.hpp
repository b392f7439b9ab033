#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlane_dsl {

// What one headword line means.
struct HeadwordForms {
  // As shown: escapes read, tags dropped, optional and unsorted parts kept
  // without their brackets.
  std::string display;
  // The texts it is found under, the fullest first: unsorted "{…}" parts
  // left out, each optional "(…)" part present or not (at most
  // kMaxHeadwordForms, the fullest and the barest always among them),
  // blanks collapsed and trimmed, none empty, none twice.
  std::vector<std::string> forms;
};

// `tilde` stands for an unescaped "~" (a subentry's parent headword).
[[nodiscard]] HeadwordForms headword_forms(std::string_view line, std::string_view tilde = {});

}  // namespace vorlane_dsl
