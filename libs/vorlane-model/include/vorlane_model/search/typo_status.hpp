#pragma once

#include <array>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::search {

// The typo index behind suggestions: complete for every searched version,
// for some, for none yet, or no suggestions could be computed.
enum class TypoStatus { ready, partial, building, unavailable };

}  // namespace vorlane_model::search

namespace vorlane_model::json {

template <>
struct EnumNames<search::TypoStatus> {
  static constexpr std::string_view type_name = "TypoStatus";
  static constexpr std::array<std::string_view, 4> names = {"ready", "partial", "building",
                                                            "unavailable"};
};

}  // namespace vorlane_model::json
