#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vorlane_module_contracts/semver/version.hpp"

// The pieces of version text shared by the version and requirement parsers.
// Each takes what it reads off the front of `rest`.
namespace vorlane_module_contracts::semver::scan {

// A decimal number without leading zero that fits 64 bits; `part` names it
// in errors ("minor version number").
std::expected<std::uint64_t, SemverError> take_number(std::string_view& rest,
                                                      std::string_view part);

enum class Identifiers { prerelease, build };
// One or more non-empty dot-separated identifiers of ASCII letters, digits
// and hyphens; all-digit pre-release identifiers have no leading zero.
std::expected<std::string, SemverError> take_identifiers(std::string_view& rest, Identifiers kind);

void skip_blanks(std::string_view& rest);
std::string describe_char(char c);

}  // namespace vorlane_module_contracts::semver::scan
