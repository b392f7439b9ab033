/*
 * Holds the name rules for a dictionary and its companions: Unicode lower-casing, extension tests
 * and the recognition of numbered MDD volumes. The volume test builds on the other two and needs a
 * stem that has already been lower-cased.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <string>

#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::import_sources::mdx {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> lower_case(std::string_view text) {
  if (!vorlane_model::text::is_valid_utf8(text)) return std::nullopt;
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale gives the same result under each user's settings; Turkish rules would turn "I"
  // into a dotless letter.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
  const std::string own = path.extension().string();
  // path.extension() includes the dot, while `extension` is given without it.
  if (own.size() != extension.size() + 1) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (ascii_lower(own[i + 1]) != ascii_lower(extension[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> is_volume(const std::filesystem::path& path,
                                       std::string_view lower_stem) {
  if (!has_extension(path, "mdd")) return std::nullopt;
  const auto stem = lower_case(path.stem().string());
  if (!stem || !stem->starts_with(lower_stem)) return std::nullopt;
  const std::string_view rest = std::string_view(*stem).substr(lower_stem.size());
  // For the stem "words", "Words.mdd" is volume 0, "words.2.mdd" is volume 2, and "words2.mdd" is
  // none.
  if (rest.empty()) return 0;
  if (rest.front() != '.' || !ascii_digits(rest.substr(1))) return std::nullopt;
  std::uint64_t volume = 0;
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), volume);
  // A number too large for 64 bits is no volume.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return volume;
}

}  // namespace vorlane_desktop::import_sources::mdx
