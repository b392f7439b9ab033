#pragma once

#include <cstddef>
#include <string>

namespace vorlane_model::id {

// `count` random ASCII letters and digits from the operating system's
// CSPRNG, each of the 62 equally likely: the tail of temporary names that
// other writers in the same folder must not guess or repeat.
[[nodiscard]] std::string random_letters_and_digits(std::size_t count = 6);

}  // namespace vorlane_model::id
