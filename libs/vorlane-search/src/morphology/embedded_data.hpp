#pragma once

#include <cstddef>
#include <span>

// The packed morphology data compiled into the program (see blob_format.hpp).
namespace vorlane_search::morphology::embedded {

[[nodiscard]] std::span<const std::byte> english_data();
[[nodiscard]] std::span<const std::byte> russian_data();

}  // namespace vorlane_search::morphology::embedded
